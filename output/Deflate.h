#pragma once

#include <QByteArray>
#include <QImage>

// The compressed image data of an 8-bit grey page, as a PNG file's IDAT chunks and a PDF's
// FlateDecode image stream (with the PNG predictor) both carry it: every row with the PNG filter
// UP, the rows deflated at level 1 into one zlib stream. Builds with ISA-L use its igzip, several
// times faster than zlib at the same level; other builds use zlib.
// Throws std::runtime_error for an image that is not Grayscale8, or when the compressor fails.
QByteArray deflateGreyRows(const QImage &grey);

// CRC-32 as zlib and PNG chunks define it, continuing from crc (0 to start): ISA-L's
// carry-less multiply version where it is built in, zlib's otherwise.
quint32 crc32Of(quint32 crc, const char *data, size_t size);

// The name of the deflate implementation in use ("ISA-L igzip" or "zlib"), for reports.
const char *deflateImplementation();
