#pragma once

#include <QImage>
#include <QString>

// xxHash3 (64 bits, 16 lower-case hex digits) of a page's grey pixels as composed: its width and
// height as two 32-bit numbers, then each line's pixel bytes (without the padding at a line's
// end). The label register keeps it for each page, so a reprint can be compared pixel for pixel.
QString pagePixelHash(const QImage &page);
