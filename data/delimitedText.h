#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>

#include <memory>
#include <vector>

namespace xlsx {

class SheetTable;
struct SheetNote;

// A text file's bytes as text: UTF-8 (with or without a byte order mark), UTF-16 with a byte
// order mark (little or big endian), or else Windows-1252. What was chosen and any byte that did
// not fit is told in `notes` with the line it is on.
struct DecodedText {
    QString text;
    std::vector<SheetNote> notes;
};
DecodedText decodeText(const QByteArray &bytes);

// The delimiter of delimited text: whichever of comma, semicolon and tab appears most often
// outside quotes on the first line; `fallback` when none does.
QChar detectDelimiter(const QString &text, QChar fallback);

// Reads delimited text (RFC 4180: fields in double quotes may hold delimiters, doubled quotes
// and line breaks) into a sheet, one record per row, every field as the text written. Faults
// (ragged rows, an unclosed quote, NUL bytes) become notes naming their line; only a file that
// cannot be read at all throws FormatError. `delimiter` 0: detected.
std::shared_ptr<SheetTable> readDelimitedText(const QString &path, QChar delimiter);
std::shared_ptr<SheetTable> parseDelimitedText(const QByteArray &bytes, QChar delimiter, QChar fallback);

} // namespace xlsx
