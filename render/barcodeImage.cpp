#include "render/barcodeImage.h"

#include "core/AtomicFile.h"
#include "output/PngWriter.h"
#include "raster/GreyImage.h"

#include <QFile>
#include <QFileInfo>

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

// The encoder's image drawn at one pixel per module without margin, enlarged to module pixels a
// module inside a white margin of margin pixels: the image libdmtx draws at that module size and
// margin, pixel for pixel. libdmtx sets each pixel's value through function calls, which costs
// about half a millisecond for a label's symbol; copying whole runs of bytes costs almost nothing.
QImage enlargedModules(const QImage &modules, int module, int margin)
{
    const int side = modules.width() * module + 2 * margin;
    const int height = modules.height() * module + 2 * margin;
    QImage rgb(side, height, QImage::Format_RGB888);
    rgb.fill(Qt::white);
    for (int y = 0; y < modules.height(); ++y) {
        const uchar *in = modules.constScanLine(y);
        uchar *first = rgb.scanLine(margin + y * module) + margin * 3;
        for (int x = 0; x < modules.width(); ++x)
            for (int p = 0; p < module; ++p)
                std::memcpy(first + (x * module + p) * 3, in + x * 3, 3);
        for (int r = 1; r < module; ++r)
            std::memcpy(rgb.scanLine(margin + y * module + r) + margin * 3, first, size_t(modules.width() * module * 3));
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
    // The encoder's own module size and margin, drawn by enlargedModules().
    const int module = dmtxEncodeGetProp(encoder.get(), DmtxPropModuleSize);
    const int margin = dmtxEncodeGetProp(encoder.get(), DmtxPropMarginSize);
    if (module < 1 || margin < 0 || dmtxEncodeSetProp(encoder.get(), DmtxPropModuleSize, 1) == DmtxFail
        || dmtxEncodeSetProp(encoder.get(), DmtxPropMarginSize, 0) == DmtxFail)
        throw std::runtime_error("DataMatrix encoder did not take its module size and margin");
    if (dmtxEncodeDataMatrix(encoder.get(), int(bytes.size()), reinterpret_cast<unsigned char *>(bytes.data()))
        == DmtxFail)
        refuse(text, int(bytes.size()));
    return enlargedModules(encoderImage(encoder->image), module, margin);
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
    const QByteArray png = pngFile(rgb);
    AtomicFile out(barcode::fileName());
    out.setDurable(false);
    if (const Status written = out.write(png); !written)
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
