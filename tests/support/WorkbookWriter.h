#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// Writes label workbooks with libxlsxwriter: sheet "barcode_data" (or another name), two header
// rows, then one row per label with the values of columns B to H as text (an empty value leaves
// its cell empty).
struct WrittenRow {
    QStringList values; // seven texts, columns B to H
};

void writeLabelWorkbook(const QString &path, const QVector<WrittenRow> &rows,
                        const QString &sheetName = QStringLiteral("barcode_data"));

// A sheet filled down: the one row repeated `copies` times, written in libxlsxwriter's
// constant-memory mode (inline strings), so that even a million rows cost little to write.
void writeFilledDownWorkbook(const QString &path, const WrittenRow &row, int copies);

// n valid rows: sample IDs built from the row index, so every row's label strings differ.
QVector<WrittenRow> validRows(int n);
