#pragma once

#include <QImage>
#include <QPoint>
#include <QSize>
#include <QString>

// 8-bit grey images as the composer uses them: Format_Grayscale8, 0 black, 255 white.

// ITU-R BT.601 luma in 16-bit fixed point; exact for grey colours (r == g == b).
constexpr uchar lumaBT601(int r, int g, int b)
{
    return uchar((19595 * r + 38470 * g + 7471 * b + 32768) >> 16);
}

// Any image as grey by BT.601. Transparency is dropped: each pixel keeps its stored colour.
QImage toGrey(const QImage &image);

// The largest image that is decoded: eight times the 690 x 500 working canvas in each
// direction (5520 x 4000, about 88 MB as 32-bit pixels) in area, in any proportions, and no side
// longer than 8000 pixels. The template normally has the working size; a larger one is drawn
// at a higher resolution and scaled down to it, which gains nothing beyond this.
inline constexpr int kMaxImageSide = 8000;
inline constexpr qint64 kMaxImagePixels = qint64(8 * 690) * (8 * 500);

// True when size (as a file's header declares it) is within those limits. An invalid size (a
// header that cannot be read) passes: the decoder then says what is wrong.
constexpr bool fitsImageLimit(QSize size)
{
    return !size.isValid()
           || (size.width() <= kMaxImageSide && size.height() <= kMaxImageSide
               && qint64(size.width()) * size.height() <= kMaxImagePixels);
}

// The largest image file that is read: 64 MiB. The label template is about 10 KB; a picture
// within the pixel limits above takes a few MB even stored without compression worth the name.
// A larger file (such as a picture followed by a gigabyte of anything) is refused before a byte
// of it is read.
inline constexpr qint64 kMaxImageFileBytes = qint64(64) << 20;

// Reads an image file as grey. Throws std::runtime_error naming the file when it cannot be read,
// is no regular file, is larger than kMaxImageFileBytes, or declares a size beyond the pixel
// limits above (checked before decoding).
QImage loadGrey(const QString &path);

// As loadGrey, but a file whose bytes are those it held when last read here is not decoded
// again: its grey image is shared. Reading a small file costs far less than decoding it.
QImage loadGreyCached(const QString &path);

// Copies src into dst with its top-left corner at pos, replacing every pixel of that box (no
// mask). Parts outside dst are cut off.
void pasteGrey(QImage &dst, const QImage &src, QPoint pos);

// Turns a grey image counter-clockwise by degrees about its centre (negative: clockwise).
// Multiples of 90 move pixels exactly. Other angles sample bilinearly onto the smallest
// whole-pixel box that holds the turned image; the uncovered corners are white.
QImage turnGrey(const QImage &grey, double degrees);
