#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QVector>

#include <optional>
#include <stdexcept>

// Reading the symbols of a composed sheet back: each DataMatrix symbol is decoded in the box it
// was pasted into and compared, byte for byte, with the UTF-8 form of the text it must hold.
// Every call has its own decoder state, so sheets may be checked on several threads at once.

// One symbol on a sheet.
struct PlacedSymbol {
    QString name; // what the operator calls it: "second vial symbol"
    QRect box;    // the box it was pasted into, quiet zone included
    QString text; // the label string it encodes
};

// The bytes of the DataMatrix symbol in box of a grey sheet, as the encoder was given them, or
// nothing when no symbol reads there.
std::optional<QByteArray> readSymbol(const QImage &grey, const QRect &box);

// A symbol that does not read back as its text.
struct SymbolMismatch {
    QString name;
    QByteArray expected;
    std::optional<QByteArray> found; // nothing: no symbol was read
};

// Every symbol that does not read back as its text, in the order given.
QList<SymbolMismatch> symbolMismatches(const QImage &grey, const QVector<PlacedSymbol> &symbols);

// A sheet whose symbols do not all read back. The text names the sheet's label (when there is one)
// and each symbol: "Row 5, second vial symbol does not read back!".
class SymbolReadBackError : public std::runtime_error {
public:
    SymbolReadBackError(const QString &label, const QList<SymbolMismatch> &mismatches);
};
