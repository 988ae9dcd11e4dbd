#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// PNG files. Grey pages are written as an 8-bit grey PNG whose IDAT data is deflateGreyRows()
// (rows filtered UP, deflated at level 1): the same bytes a PDF page can carry unchanged. Small
// RGB images (the symbol file) are written the same way as 24-bit RGB. On failure the partly
// written file is removed and std::runtime_error names the path.

// Writes a Grayscale8 image as 8-bit grey or an RGB888 image as 24-bit RGB.
void writePng(const QImage &image, const QString &path);

// The PNG file writePng() would write, in memory.
QByteArray pngFile(const QImage &image);

// Writes an 8-bit grey PNG of the given size whose image data is compressedRows, as made by
// deflateGreyRows(). Returns the file's size in bytes.
qint64 writeGreyPng(const QString &path, QSize size, const QByteArray &compressedRows);
