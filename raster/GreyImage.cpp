#include "raster/GreyImage.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

// Quarter turns counter-clockwise, 0 to 3, when degrees is a multiple of 90; -1 otherwise.
int quarterTurns(double degrees)
{
    const double quarters = degrees / 90.0;
    if (quarters != std::round(quarters))
        return -1;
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
    uchar *const bits = out.bits();
    const qsizetype stride = out.bytesPerLine();
    const auto at = [bits, stride](int x, int y) -> uchar & { return bits[y * stride + x]; };
    for (int y = 0; y < h; ++y) {
        const uchar *src = grey.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            if (turns == 1) // counter-clockwise: the top edge becomes the left edge
                at(y, w - 1 - x) = src[x];
            else if (turns == 2)
                at(w - 1 - x, h - 1 - y) = src[x];
            else // clockwise: the top edge becomes the right edge
                at(h - 1 - y, x) = src[x];
        }
    }
    return out;
}

// The image inside a one-pixel white frame, so that bilinear samples at the edges blend into
// white without bounds checks.
std::vector<uchar> framedInWhite(const QImage &grey)
{
    const int w = grey.width() + 2;
    std::vector<uchar> framed(size_t(w) * (grey.height() + 2), 255);
    for (int y = 0; y < grey.height(); ++y)
        std::memcpy(&framed[size_t(y + 1) * w + 1], grey.constScanLine(y), size_t(grey.width()));
    return framed;
}

QImage turnBilinear(const QImage &grey, double degrees)
{
    const double rad = degrees * 3.14159265358979323846 / 180.0;
    const double c = std::cos(rad);
    const double s = std::sin(rad);
    const int w = grey.width();
    const int h = grey.height();
    // A tiny tolerance keeps an exact fit from growing by a pixel through rounding.
    const int outW = int(std::ceil(w * std::abs(c) + h * std::abs(s) - 1e-6));
    const int outH = int(std::ceil(w * std::abs(s) + h * std::abs(c) - 1e-6));
    const std::vector<uchar> framed = framedInWhite(grey);
    const int stride = w + 2;
    QImage out(outW, outH, QImage::Format_Grayscale8);
    // Each column's share of the source position, worked out once (the same products as per
    // pixel, so the same sums).
    std::vector<double> columnC(static_cast<size_t>(outW)), columnS(static_cast<size_t>(outW));
    for (int x = 0; x < outW; ++x) {
        const double dx = x + 0.5 - outW / 2.0;
        columnC[size_t(x)] = dx * c;
        columnS[size_t(x)] = dx * s;
    }
    const double halfW = w / 2.0, halfH = h / 2.0;
    const uchar *const pixels = framed.data();
    for (int y = 0; y < outH; ++y) {
        uchar *const line = out.scanLine(y);
        const double dy = y + 0.5 - outH / 2.0;
        const double rowS = dy * s, rowC = dy * c;
        for (int x = 0; x < outW; ++x) {
            // Inverse of the on-screen counter-clockwise turn (y grows downwards), in the
            // framed image's pixel indices.
            const double sx = columnC[size_t(x)] - rowS + halfW + 0.5;
            const double sy = columnS[size_t(x)] + rowC + halfH + 0.5;
            if (sx < 0 || sy < 0 || sx >= w + 1 || sy >= h + 1) {
                line[x] = 255;
                continue;
            }
            const int x0 = int(sx), y0 = int(sy);
            const int fx = int((sx - x0) * 256 + 0.5), fy = int((sy - y0) * 256 + 0.5);
            const uchar *p = pixels + size_t(y0) * stride + x0;
            const int top = p[0] * (256 - fx) + p[1] * fx;
            const int bottom = p[stride] * (256 - fx) + p[stride + 1] * fx;
            line[x] = uchar((top * (256 - fy) + bottom * fy + (1 << 15)) >> 16);
        }
    }
    return out;
}

} // namespace

QImage toGrey(const QImage &image)
{
    if (image.format() == QImage::Format_Grayscale8)
        return image;
    if (image.format() == QImage::Format_RGB888) {
        QImage grey(image.size(), QImage::Format_Grayscale8);
        for (int y = 0; y < image.height(); ++y) {
            const uchar *src = image.constScanLine(y);
            uchar *dst = grey.scanLine(y);
            for (int x = 0; x < image.width(); ++x, src += 3)
                dst[x] = lumaBT601(src[0], src[1], src[2]);
        }
        return grey;
    }
    // Other kinds as 32-bit colours with their own alpha (RGB32 and ARGB32 already are).
    const QImage argb = image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_ARGB32);
    QImage grey(argb.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb *src = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        uchar *dst = grey.scanLine(y);
        for (int x = 0; x < argb.width(); ++x)
            dst[x] = lumaBT601(qRed(src[x]), qGreen(src[x]), qBlue(src[x]));
    }
    return grey;
}

namespace {

[[noreturn]] void unreadable(const QString &path, const QString &reason)
{
    throw std::runtime_error("Cannot read the image \"" + path.toStdString() + "\": " + reason.toStdString());
}

QString mebibytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1 << 20), 'f', bytes % (1 << 20) ? 1 : 0) + QStringLiteral(" MiB");
}

[[noreturn]] void tooLarge(const QString &path, qint64 bytes)
{
    unreadable(path, QStringLiteral("it is %1 (%2 bytes), larger than any label template (at most %3)")
                         .arg(mebibytes(bytes)).arg(bytes).arg(mebibytes(kMaxImageFileBytes)));
}

QByteArray readWhole(const QString &path)
{
    // Reading a pipe or a device may never end.
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        unreadable(path, QStringLiteral("it is not a regular file"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        unreadable(path, file.errorString());
    if (file.size() > kMaxImageFileBytes)
        tooLarge(path, file.size());
    // Read in pieces: a file that grows meanwhile is refused once it passes the limit.
    const qint64 piece = qBound(qint64(1), file.size() + 1, qint64(1) << 20);
    QByteArray bytes;
    bytes.reserve(int(file.size()));
    for (QByteArray part; !(part = file.read(piece)).isEmpty();) {
        bytes += part;
        if (bytes.size() > kMaxImageFileBytes)
            tooLarge(path, qMax(file.size(), qint64(bytes.size())));
    }
    if (file.error() != QFileDevice::NoError)
        unreadable(path, file.errorString());
    return bytes;
}

QImage decodeGrey(const QByteArray &bytes, const QString &path)
{
    QBuffer buffer;
    buffer.setData(bytes);
    // A PNG file (every symbol drawn) goes straight to its reader; anything else is recognised.
    const bool png = bytes.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n"));
    QImageReader reader(&buffer, png ? QByteArrayLiteral("png") : QByteArray());
    // The header alone gives the size: a small file may declare a picture that would need
    // gigabytes once decoded.
    const QSize declared = reader.size();
    if (!fitsImageLimit(declared))
        unreadable(path, QStringLiteral("its declared size of %1 x %2 pixels is larger than any label template "
                                        "(at most %3 x %3 pixels and %4 pixels in all)")
                             .arg(declared.width()).arg(declared.height())
                             .arg(kMaxImageSide).arg(kMaxImagePixels));
    QImage image = reader.read();
    if (image.isNull())
        unreadable(path, reader.errorString());
    // A template with transparency must not be premultiplied: its stored colours are kept.
    if (image.format() == QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32);
    return toGrey(image);
}

} // namespace

QImage loadGrey(const QString &path)
{
    return decodeGrey(readWhole(path), path);
}

QImage loadGreyCached(const QString &path)
{
    struct Cached {
        QByteArray bytes;
        QImage image;
    };
    static std::mutex mutex;
    static Cached cached;
    const QByteArray bytes = readWhole(path);
    std::lock_guard<std::mutex> lock(mutex);
    if (cached.image.isNull() || bytes != cached.bytes)
        cached = {bytes, decodeGrey(bytes, path)};
    return cached.image;
}

void pasteGrey(QImage &dst, const QImage &src, QPoint pos)
{
    const int x0 = std::max(0, pos.x());
    const int x1 = std::min(dst.width(), pos.x() + src.width());
    const int y0 = std::max(0, pos.y());
    const int y1 = std::min(dst.height(), pos.y() + src.height());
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
