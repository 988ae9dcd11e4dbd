#pragma once

#include <QString>

// The typed value of one workbook cell.
struct CellValue {
    enum class Kind { Text, Number, Integer, Error };

    Kind kind = Kind::Text;
    QString text;       // Text: the text. Error: the error as the workbook shows it ("#N/A").
    double number = 0;  // Number: dates and times are serial numbers.
    qint64 integer = 0; // Integer: a boolean as 1 or 0. Error: the error's code.

    static CellValue fromText(const QString &t) { CellValue v; v.text = t; return v; }
    static CellValue fromNumber(double n) { CellValue v; v.kind = Kind::Number; v.number = n; return v; }
    static CellValue fromInteger(qint64 i) { CellValue v; v.kind = Kind::Integer; v.integer = i; return v; }
    static CellValue fromError(const QString &t, qint64 code) { CellValue v; v.kind = Kind::Error; v.text = t; v.integer = code; return v; }

    bool operator==(const CellValue &o) const = default;
};
