#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <vector>

namespace xlsx {

// Many texts in one UTF-8 buffer: four bytes of overhead each instead of a heap block per text,
// so a sheet of 100,000 rows keeps its texts in a few megabytes. A lone surrogate (a cell's
// "_xD800_") is kept as it is, encoded as UTF-8 would encode its code point, so that the checks
// see and name it instead of a question mark.
class TextPool {
public:
    static constexpr qint64 kByteLimit = 128LL * 1024 * 1024;

    quint32 add(const QString &text); // throws FormatError past kByteLimit
    QString at(quint32 index) const;
    bool isEmptyAt(quint32 index) const { return m_ends[index] == (index == 0 ? 0 : m_ends[index - 1]); }
    quint32 count() const { return quint32(m_ends.size()); }

private:
    QByteArray m_bytes;
    std::vector<quint32> m_ends; // end offset of each text in m_bytes
};

// Decodes the _xHHHH_ escapes that workbooks use for characters XML cannot carry
// ("_x000D_" is a carriage return, "_x005F_" an underscore).
QString decodeEscapes(const QString &text);

// "B12" -> row 11, column 1 (zero-based). False for anything that is no cell reference
// inside the 1,048,576 x 16,384 grid of a worksheet.
bool parseCellRef(QStringView ref, int &row, int &col);

// The code of an error value ("#DIV/0!" -> 7), as the binary .xls format numbers them;
// -1 for an error text this table does not know.
qint64 errorCode(const QString &errorText);

// An ISO 8601 date or date-time (cells of type "d") as a 1900-system serial number.
bool isoDateToSerial(const QString &iso, double &serial);

} // namespace xlsx
