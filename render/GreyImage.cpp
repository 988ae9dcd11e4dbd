/*
 * Loads images as 8-bit grey, pastes them and turns them, with one byte per pixel throughout.
 * loadGrey reads a path and passes the image to toGrey, which reduces the stored colours to one
 * luma value. turnGrey picks between two ways: multiples of 90 degrees move pixels unchanged,
 * while other angles are interpolated onto a canvas of a new size with white corners. No state is
 * kept between calls, and pasteGrey alone writes into an image it is given.
 */
#include "render/GreyImage.h"

#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

// Quarter turns counter-clockwise, 0 to 3, when degrees is a multiple of 90; -1 otherwise.
int quarterTurns(double degrees)
{
    const double quarters = degrees / 90.0;
    if (quarters != std::round(quarters))
        return -1;
    // fmod keeps the sign, so adding 4 brings negative turns into 0 to 3: -90 gives -1, then 3,
    // and 450 gives 5, then 1.
    return ((int(std::fmod(quarters, 4.0)) % 4) + 4) % 4;
}

QImage turnQuarters(const QImage &grey, int turns)
{
    if (turns == 0)
        return grey;
    const int w = grey.width();
    const int h = grey.height();
    QImage out = turns == 2 ? QImage(w, h, QImage::Format_Grayscale8)
                            : QImage(h, w, QImage::Format_Grayscale8);
    // With an 85 x 20 image and one turn, source pixel (0, 0) lands in row 84, column 0 of the 20
    // x 85 result.
    for (int y = 0; y < h; ++y) {
        const uchar *src = grey.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            if (turns == 1) // counter-clockwise: the top edge becomes the left edge
                out.scanLine(w - 1 - x)[y] = src[x];
            else if (turns == 2)
                out.scanLine(h - 1 - y)[w - 1 - x] = src[x];
            else // clockwise: the top edge becomes the right edge
                out.scanLine(x)[h - 1 - y] = src[x];
        }
    }
    return out;
}

// Bilinear sample at (x, y) in pixel-index coordinates; white outside the image.
int sampleBilinear(const QImage &grey, double x, double y)
{
    // floor, not truncation: at x = -0.25 the left neighbour is -1 and fx is 0.75, so the image
    // edge blends into white.
    const int x0 = int(std::floor(x));
    const int y0 = int(std::floor(y));
    const double fx = x - x0;
    const double fy = y - y0;
    auto at = [&grey](int px, int py) -> double {
        if (px < 0 || py < 0 || px >= grey.width() || py >= grey.height())
            return 255.0;
        return grey.constScanLine(py)[px];
    };
    const double top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
    const double bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
    return int(std::lround(top * (1 - fy) + bottom * fy));
}

QImage turnBilinear(const QImage &grey, double degrees)
{
    const double rad = degrees * 3.14159265358979323846 / 180.0;
    const double c = std::cos(rad);
    const double s = std::sin(rad);
    const int w = grey.width();
    const int h = grey.height();
    // A tiny tolerance keeps an exact fit (such as 100 * sqrt(2) * sqrt(2)) from growing a pixel.
    const int outW = int(std::ceil(w * std::abs(c) + h * std::abs(s) - 1e-6));
    // A 100 x 100 image at 45 degrees needs 70.7 + 70.7 = 141.4, so 142 pixels each way.
    const int outH = int(std::ceil(w * std::abs(s) + h * std::abs(c) - 1e-6));
    QImage out(outW, outH, QImage::Format_Grayscale8);
    for (int y = 0; y < outH; ++y) {
        uchar *line = out.scanLine(y);
        // Offsets are measured between centres, hence the 0.5; sx and sy take it off again to get
        // back to pixel indices.
        const double dy = y + 0.5 - outH / 2.0;
        for (int x = 0; x < outW; ++x) {
            const double dx = x + 0.5 - outW / 2.0;
            // Inverse of the on-screen counter-clockwise turn (y grows downwards).
            const double sx = dx * c - dy * s + w / 2.0 - 0.5;
            const double sy = dx * s + dy * c + h / 2.0 - 0.5;
            line[x] = uchar(sampleBilinear(grey, sx, sy));
        }
    }
    return out;
}

} // namespace

QImage toGrey(const QImage &image)
{
    if (image.format() == QImage::Format_Grayscale8)
        return image;
    // ARGB32 gives one QRgb per pixel to read; alpha is then ignored, so a transparent pixel
    // counts with its stored colour.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QImage grey(argb.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb *src = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        uchar *dst = grey.scanLine(y);
        for (int x = 0; x < argb.width(); ++x)
            dst[x] = lumaBT601(qRed(src[x]), qGreen(src[x]), qBlue(src[x]));
    }
    return grey;
}

QImage loadGrey(const QString &path)
{
    QImageReader reader(path);
    QImage image = reader.read();
    if (image.isNull())
        throw std::runtime_error("Cannot read the image \"" + path.toStdString()
                                 + "\": " + reader.errorString().toStdString());
    // A template with transparency must not be premultiplied: its stored colours are kept.
    if (image.format() == QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32);
    return toGrey(image);
}

void pasteGrey(QImage &dst, const QImage &src, QPoint pos)
{
    // Clipping to dst: a src 20 wide at x = -5 gives x0 = 0 and x1 = 15, and the copy starts at
    // src column 5.
    const int x0 = std::max(0, pos.x());
    const int x1 = std::min(dst.width(), pos.x() + src.width());
    const int y0 = std::max(0, pos.y());
    const int y1 = std::min(dst.height(), pos.y() + src.height());
    // A negative width would wrap to a huge size_t in memcpy; an empty row range just skips the
    // loop.
    if (x0 >= x1)
        return;
    for (int y = y0; y < y1; ++y)
        std::memcpy(dst.scanLine(y) + x0, src.constScanLine(y - pos.y()) + (x0 - pos.x()),
                    size_t(x1 - x0));
}

QImage turnGrey(const QImage &grey, double degrees)
{
    const int turns = quarterTurns(degrees);
    return turns >= 0 ? turnQuarters(grey, turns) : turnBilinear(grey, degrees);
}
