// Decodes DataMatrix symbols from a sheet and turns those that differ from their text into a list
// and an error message. symbolMismatches() calls readSymbol() for each box and compares the bytes;
// readSymbol() tries a quick decode on the sheet's own pixels and, if that finds nothing, a more
// thorough one on an enlarged copy. SymbolReadBackError builds its message from such a list. No
// state is kept between calls.
#define ZX_USE_UTF8 1
#include "render/SymbolCheck.h"

#include "raster/Resampler.h"

#include <ZXing/ReadBarcode.h>

#include <QStringList>

namespace {

std::optional<QByteArray> decodeOnce(const QImage &grey, const QRect &box, const ZXing::DecodeHints &hints)
{
    const int stride = int(grey.bytesPerLine());
    // The view borrows the image's pixels, one byte each, so the box must lie inside the image.
    // With rows of 692 bytes, a box at (525, 231) starts at byte 231 * 692 + 525 = 160377.
    const ZXing::ImageView view(grey.constBits() + box.y() * stride + box.x(), box.width(), box.height(),
                                ZXing::ImageFormat::Lum, stride);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid())
        return std::nullopt;
    const ZXing::ByteArray &bytes = result.bytes();
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
}

QString capitalised(const QString &text)
{
    return text.left(1).toUpper() + text.mid(1);
}

std::string readBackMessage(const QString &label, const QList<SymbolMismatch> &mismatches)
{
    QStringList parts;
    for (const SymbolMismatch &m : mismatches) {
        parts << (m.found ? m.name + QStringLiteral(" reads back as \"") + QString::fromUtf8(*m.found)
                                + QStringLiteral("\", not \"") + QString::fromUtf8(m.expected) + QLatin1Char('"')
                          : m.name + QStringLiteral(" does not read back"));
    }
    const QString text = parts.join(QStringLiteral("; ")) + QLatin1Char('!');
    return (label.isEmpty() ? capitalised(text) : label + QStringLiteral(", ") + text).toStdString();
}

} // namespace

std::optional<QByteArray> readSymbol(const QImage &sheet, const QRect &box)
{
    const QImage grey = sheet.format() == QImage::Format_Grayscale8 ? sheet
                                                                     : sheet.convertToFormat(QImage::Format_Grayscale8);
    // A box reaching over the edge would make the decoder's view read past the pixels; one wholly
    // outside, or a null sheet, yields nothing.
    const QRect crop = box.intersected(grey.rect());
    if (crop.isEmpty())
        return std::nullopt;
    // The composer's symbols are black and white on a white box: a fixed threshold separates
    // them, and looking for the finder pattern in every turn finds the turned symbols.
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::DataMatrix);
    hints.setBinarizer(ZXing::Binarizer::FixedThreshold);
    hints.setTryRotate(true);
    hints.setTryHarder(false);
    hints.setTryDownscale(false);
    if (auto bytes = decodeOnce(grey, crop, hints))
        return bytes;
    // Long texts make small modules, which the decoder finds more surely at twice the size, as a
    // printed page shows them enlarged.
    const QImage larger = resampleGrey(grey.copy(crop), crop.size() * 2, ResampleFilter::Bicubic);
    // Bicubic enlarging leaves grey edges, so the threshold now follows the surroundings; format
    // and rotation stay as set above.
    hints.setBinarizer(ZXing::Binarizer::LocalAverage);
    hints.setTryHarder(true);
    return decodeOnce(larger, larger.rect(), hints);
}

QList<SymbolMismatch> symbolMismatches(const QImage &grey, const QVector<PlacedSymbol> &symbols)
{
    QList<SymbolMismatch> mismatches;
    for (const PlacedSymbol &symbol : symbols) {
        const QByteArray expected = symbol.text.toUtf8();
        const std::optional<QByteArray> found = readSymbol(grey, symbol.box);
        // An unread symbol is a mismatch too: an empty optional differs from any byte array, even
        // an empty one.
        if (found != expected)
            mismatches.append({symbol.name, expected, found});
    }
    return mismatches;
}

SymbolReadBackError::SymbolReadBackError(const QString &label, const QList<SymbolMismatch> &mismatches)
    : std::runtime_error(readBackMessage(label, mismatches))
{
}
