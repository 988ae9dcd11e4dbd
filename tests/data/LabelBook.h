#pragma once

// Label workbooks for the loader tests, written by libxlsxwriter through the test support's
// writer process (texts in columns B to H below two header rows), and a master that records
// progress in the same ordered list as the status lines.

#include "TestSupport.h"
#include "WorkbookWriter.h"

#include <QString>
#include <QStringList>

// n valid label rows.
inline QVector<WrittenRow> validLabels(int n)
{
    return validRows(n);
}

// n valid rows with the given cells (row index, column 1 = B ... 7 = H, text) replaced.
struct CellChange {
    int row;
    int col;
    const char *text;
};

inline QVector<WrittenRow> withCells(int n, std::initializer_list<CellChange> changes)
{
    QVector<WrittenRow> rows = validRows(n);
    for (const CellChange &c : changes)
        rows[c.row].values[c.col - 1] = QString::fromUtf8(c.text);
    return rows;
}

// A master that also records each progress value as a line of kind "p", so that the order of
// status lines and progress can be checked in one list of "kind|message" entries.
class OrderedMaster : public RecordingMaster {
public:
    void ProgressUpdate(double progress) override
    {
        RecordingMaster::ProgressUpdate(progress);
        status_write(QString::number(progress), QStringLiteral("p"));
    }

    QStringList entries() const
    {
        QStringList out;
        for (const Line &l : lines())
            out << l.type + QLatin1Char('|') + l.message;
        return out;
    }
};
