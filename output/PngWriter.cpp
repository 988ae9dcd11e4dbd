#include "output/PngWriter.h"

#include "output/Deflate.h"

#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>


namespace {

std::FILE *openForWriting(const QString &path)
{
#ifdef _WIN32
    return _wfopen(reinterpret_cast<const wchar_t *>(path.utf16()), L"wb");
#else
    return std::fopen(QFile::encodeName(path).constData(), "wb");
#endif
}

[[noreturn]] void fail(const QString &path, const std::string &reason)
{
    throw std::runtime_error("Cannot write the image \"" + path.toStdString() + "\": " + reason);
}


// One PNG chunk: length, type, data and the CRC of type and data.
QByteArray chunk(const char *type, const QByteArray &data)
{
    QByteArray out(8, Qt::Uninitialized);
    qToBigEndian(quint32(data.size()), out.data());
    std::memcpy(out.data() + 4, type, 4);
    const quint32 crc = crc32Of(crc32Of(0, type, 4), data.constData(), size_t(data.size()));
    QByteArray tail(4, Qt::Uninitialized);
    qToBigEndian(quint32(crc), tail.data());
    return out + data + tail;
}

// PNG colour types.
constexpr char kGrey = 0;
constexpr char kRgb = 2;

QByteArray header(QSize size, char colourType)
{
    QByteArray ihdr(13, '\0');
    qToBigEndian(quint32(size.width()), ihdr.data());
    qToBigEndian(quint32(size.height()), ihdr.data() + 4);
    ihdr[8] = 8; // bit depth; then deflate, adaptive filtering, no interlace
    ihdr[9] = colourType;
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr);
}

// Writes the parts and closes the file; false, with errno as the write left it, on failure.
bool writeAll(std::FILE *file, std::initializer_list<const QByteArray *> parts)
{
    bool written = true;
    for (const QByteArray *part : parts)
        written = written && std::fwrite(part->constData(), 1, size_t(part->size()), file) == size_t(part->size());
    written = written && std::fflush(file) == 0;
    const int writeError = errno;
    const bool closed = std::fclose(file) == 0;
    if (written && !closed)
        return false;
    errno = writeError;
    return written;
}

// The parts of a PNG of 8-bit samples whose image data is compressedRows: the signature and
// header, the IDAT chunk's length and type, the data itself (not copied) and the IDAT CRC with
// the IEND chunk.
struct PngParts {
    QByteArray head, idatHead, tail;
};

PngParts pngParts(QSize size, char colourType, const QByteArray &compressedRows)
{
    PngParts parts;
    parts.head = header(size, colourType);
    parts.idatHead = QByteArray(8, Qt::Uninitialized);
    qToBigEndian(quint32(compressedRows.size()), parts.idatHead.data());
    std::memcpy(parts.idatHead.data() + 4, "IDAT", 4);
    const quint32 crc = crc32Of(crc32Of(0, "IDAT", 4), compressedRows.constData(), size_t(compressedRows.size()));
    parts.tail = QByteArray(4, Qt::Uninitialized);
    qToBigEndian(quint32(crc), parts.tail.data());
    parts.tail += chunk("IEND", QByteArray());
    return parts;
}

// Writes a PNG of 8-bit samples whose image data is compressedRows; returns the file's size.
qint64 writeDeflatedPng(const QString &path, QSize size, char colourType, const QByteArray &compressedRows)
{
    if (size.isEmpty() || compressedRows.isEmpty())
        fail(path, "no image data");
    const PngParts parts = pngParts(size, colourType, compressedRows);
    std::FILE *file = openForWriting(path);
    if (!file)
        fail(path, std::strerror(errno));
    errno = 0;
    if (!writeAll(file, {&parts.head, &parts.idatHead, &compressedRows, &parts.tail})) {
        const int writeError = errno;
        QFile::remove(path);
        fail(path, writeError ? std::strerror(writeError) : "the data could not be stored");
    }
    return parts.head.size() + parts.idatHead.size() + compressedRows.size() + parts.tail.size();
}

// The colour type of a PNG of image; throws naming path for an image no PNG here holds.
char colourTypeOf(const QImage &image, const QString &path)
{
    const bool grey = image.format() == QImage::Format_Grayscale8;
    if (image.isNull() || (!grey && image.format() != QImage::Format_RGB888))
        fail(path, "only non-empty 8-bit grey or 24-bit RGB images are written");
    return grey ? kGrey : kRgb;
}

} // namespace

qint64 writeGreyPng(const QString &path, QSize size, const QByteArray &compressedRows)
{
    return writeDeflatedPng(path, size, kGrey, compressedRows);
}

void writePng(const QImage &image, const QString &path)
{
    const char colourType = colourTypeOf(image, path);
    writeDeflatedPng(path, image.size(), colourType, deflateRows(image));
}

QByteArray pngFile(const QImage &image)
{
    const char colourType = colourTypeOf(image, QStringLiteral("(in memory)"));
    const QByteArray rows = deflateRows(image);
    const PngParts parts = pngParts(image.size(), colourType, rows);
    return parts.head + parts.idatHead + rows + parts.tail;
}
