// Arbitrary cell values through the text conversion, the text measures and the column rules.
#include "core/TextMeasures.h"
#include "data/barcodeData.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

CellValue cellFrom(const uint8_t *data, size_t size)
{
    const uint8_t kind = size > 0 ? data[0] % 4 : 0;
    const char *rest = reinterpret_cast<const char *>(data) + (size > 0 ? 1 : 0);
    const size_t restSize = size > 0 ? size - 1 : 0;
    double number = 0;
    qint64 integer = 0;
    std::memcpy(&number, rest, std::min(restSize, sizeof number));
    std::memcpy(&integer, rest, std::min(restSize, sizeof integer));
    const QString text = QString::fromUtf8(rest, int(restSize));
    switch (kind) {
    case 1: return CellValue::fromNumber(number);
    case 2: return CellValue::fromInteger(integer);
    case 3: return CellValue::fromError(text, integer);
    default: return CellValue::fromText(text);
    }
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const CellValue cell = cellFrom(data, size);
    const auto [ok, text] = dataPreHandle(cell);
    check(ok || text.isEmpty());
    check(cell.kind != CellValue::Kind::Error || !ok);
    if (ok && cell.kind == CellValue::Kind::Number) {
        // Whole-number digits only: an optional minus sign, then decimal digits.
        check(!text.isEmpty());
        check(TextMeasures::isAllDigits(text.startsWith(QLatin1Char('-')) ? text.mid(1) : text));
    }
    const int length = TextMeasures::length(text);
    check(length <= text.size());
    check(TextMeasures::length(TextMeasures::zeroPadded(text, 8)) == std::max(8, length));
    if (TextMeasures::isAllDigits(text))
        check(TextMeasures::isAlphanumeric(text));
    // Every column rule gives a known kind ("U": a character no label font draws); an accepted
    // or padded text fits its column.
    for (const LabelFieldRule &rule : kLabelFields) {
        QString cellText = text;
        const QString kind = columnRule(rule.column, cellText);
        check(kind.isEmpty() || kind == QLatin1String("E") || kind == QLatin1String("M")
              || kind == QLatin1String("S") || kind == QLatin1String("F") || kind == QLatin1String("U"));
        if (kind.isEmpty() || kind == QLatin1String("S"))
            check(TextMeasures::length(cellText) <= rule.maxLength);
    }
    return 0;
}
