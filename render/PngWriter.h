#pragma once

#include <QImage>
#include <QString>

// PNG files written straight through libpng: a fast zlib level and the row filter UP, which
// together encode a page several times faster than Qt's writer at a similar size.
// Writes a Grayscale8 image as 8-bit grey or an RGB888 image as 24-bit RGB. On failure the
// partly written file is removed and std::runtime_error names the path.
void writePng(const QImage &image, const QString &path, int compressionLevel = 1);
