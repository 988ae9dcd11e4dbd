#include "render/barcodeImage.h"

#include "core/AtomicFile.h"
#include "raster/GreyImage.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

#include <dmtx.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

struct EncoderDeleter {
    void operator()(DmtxEncode *encoder) const { dmtxEncodeDestroy(&encoder); }
};
using Encoder = std::unique_ptr<DmtxEncode, EncoderDeleter>;

// The text as an error message shows it: quoted, long ones shortened.
std::string quoted(const QString &text)
{
    constexpr int kShown = 40;
    const QString shown = text.size() > kShown ? text.left(kShown) + QStringLiteral("...") : text;
    return "\"" + shown.toStdString() + "\"";
}

[[noreturn]] void refuse(const QString &text, int bytes)
{
    if (bytes == 0)
        throw std::runtime_error("DataMatrix encoder refused an empty text: a symbol needs at least one character");
    throw std::runtime_error("DataMatrix encoder refused the text " + quoted(text) + " ("
                             + std::to_string(bytes) + " bytes as UTF-8): too long for the largest "
                             "square symbol (144 x 144 modules)");
}

// The encoder's 24-bit RGB image, top row first.
QImage encoderImage(DmtxImage *image)
{
    const int width = dmtxImageGetProp(image, DmtxPropWidth);
    const int height = dmtxImageGetProp(image, DmtxPropHeight);
    const int rowBytes = dmtxImageGetProp(image, DmtxPropRowSizeBytes);
    if (dmtxImageGetProp(image, DmtxPropBytesPerPixel) != 3 || width <= 0 || height <= 0)
        throw std::runtime_error("DataMatrix encoder delivered an image that is not 24-bit RGB");
    const bool bottomUp = (dmtxImageGetProp(image, DmtxPropImageFlip) & DmtxFlipY) != 0;
    QImage rgb(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        const int row = bottomUp ? height - 1 - y : y;
        std::memcpy(rgb.scanLine(y), image->pxl + size_t(row) * rowBytes, size_t(width) * 3);
    }
    return rgb;
}

QImage encode(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty())
        refuse(text, 0);
    Encoder encoder(dmtxEncodeCreate());
    if (!encoder)
        throw std::runtime_error("DataMatrix encoder could not be created (out of memory)");
    if (dmtxEncodeDataMatrix(encoder.get(), int(bytes.size()), reinterpret_cast<unsigned char *>(bytes.data()))
        == DmtxFail)
        refuse(text, int(bytes.size()));
    return encoderImage(encoder->image);
}

} // namespace

namespace {

[[noreturn]] void cannotWrite(const QString &reason)
{
    throw std::runtime_error("Cannot write the symbol image \"" + barcode::fileName().toStdString() + "\": "
                             + reason.toStdString());
}

// The working file shows the symbol as the encoder made it. It is removed again soon, so it need
// not reach the disk first.
void writeSymbolFile(const QImage &rgb)
{
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    QImageWriter writer(&png, "png");
    writer.setCompression(1); // fast: the file is read by no one but the curious
    if (!writer.write(rgb))
        cannotWrite(writer.errorString());
    AtomicFile out(barcode::fileName());
    out.setDurable(false);
    if (const Status written = out.write(png.data()); !written)
        cannotWrite(written.reason());
}

} // namespace

void barcode::drawBarcode(const QString &text)
{
    const QImage rgb = encode(text);
    writeSymbolFile(rgb);
    img = toGrey(rgb);
}

void barcode::removeImage()
{
    const QFileInfo file(fileName());
    if ((file.isSymLink() || file.isFile()) && !QFile::remove(fileName()))
        throw std::runtime_error("Cannot delete the symbol image \"" + fileName().toStdString() + "\"");
}

QImage dataMatrixSymbol(const QString &text)
{
    // The file's round trip keeps the RGB pixels; reading it back converts them as toGrey does.
    return toGrey(encode(text));
}
