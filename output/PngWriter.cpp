#include "output/PngWriter.h"

#include "output/Deflate.h"

#include <QFile>
#include <QtEndian>

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <stdexcept>


namespace {

constexpr qint64 kSmallImageBytes = 256 * 1024;

// Where libpng's error callback leaves its message before jumping back into encode().
struct PngFailure {
    std::jmp_buf jump;
    char message[256] = {};
};

[[noreturn]] void onPngError(png_structp png, png_const_charp message)
{
    auto *failure = static_cast<PngFailure *>(png_get_error_ptr(png));
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
    std::longjmp(failure->jump, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

// Encodes into an open file. No object with a destructor lives in this frame, as libpng
// reports errors by longjmp. Returns false with failure.message set.
bool encode(std::FILE *file, const QImage &image, PngFailure &failure)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, onPngError, onPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(failure.message, sizeof failure.message, "out of memory");
        return false;
    }
    if (setjmp(failure.jump)) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    // A small image needs no large compression state; allocating one for every symbol drawn
    // would cost more than the compression itself.
    if (qint64(image.bytesPerLine()) * image.height() <= kSmallImageBytes) {
        png_set_compression_window_bits(png, 12);
        png_set_compression_mem_level(png, 4);
    }
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_write_info(png, info);
    for (int y = 0; y < image.height(); ++y)
        png_write_row(png, image.constScanLine(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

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

QByteArray greyHeader(QSize size)
{
    QByteArray ihdr(13, '\0');
    qToBigEndian(quint32(size.width()), ihdr.data());
    qToBigEndian(quint32(size.height()), ihdr.data() + 4);
    ihdr[8] = 8; // bit depth; colour type 0 (grey), deflate, adaptive filtering, no interlace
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

} // namespace

qint64 writeGreyPng(const QString &path, QSize size, const QByteArray &compressedRows)
{
    if (size.isEmpty() || compressedRows.isEmpty())
        fail(path, "no image data");
    const QByteArray head = greyHeader(size);
    // The IDAT chunk is assembled around the data without copying it: length and type, the data,
    // then the CRC over type and data.
    QByteArray idatHead(8, Qt::Uninitialized);
    qToBigEndian(quint32(compressedRows.size()), idatHead.data());
    std::memcpy(idatHead.data() + 4, "IDAT", 4);
    const quint32 crc = crc32Of(crc32Of(0, "IDAT", 4), compressedRows.constData(), size_t(compressedRows.size()));
    QByteArray tail(4, Qt::Uninitialized);
    qToBigEndian(quint32(crc), tail.data());
    tail += chunk("IEND", QByteArray());

    std::FILE *file = openForWriting(path);
    if (!file)
        fail(path, std::strerror(errno));
    errno = 0;
    if (!writeAll(file, {&head, &idatHead, &compressedRows, &tail})) {
        const int writeError = errno;
        QFile::remove(path);
        fail(path, writeError ? std::strerror(writeError) : "the data could not be stored");
    }
    return head.size() + idatHead.size() + compressedRows.size() + tail.size();
}

void writePng(const QImage &image, const QString &path)
{
    if (!image.isNull() && image.format() == QImage::Format_Grayscale8) {
        writeGreyPng(path, image.size(), deflateGreyRows(image));
        return;
    }
    if (image.isNull() || image.format() != QImage::Format_RGB888)
        fail(path, "only non-empty 8-bit grey or 24-bit RGB images are written");
    std::FILE *file = openForWriting(path);
    if (!file)
        fail(path, std::strerror(errno));
    PngFailure failure;
    errno = 0;
    const bool encoded = encode(file, image, failure);
    // Errors of buffered writes (a full disk) may show only when the data is flushed.
    const bool flushed = encoded && std::fflush(file) == 0 && !std::ferror(file);
    const int writeError = errno;
    const bool closed = std::fclose(file) == 0;
    if (encoded && flushed && closed)
        return;
    QFile::remove(path);
    std::string reason = encoded ? "the data could not be stored" : failure.message;
    if (writeError != 0)
        reason += std::string(" (") + std::strerror(writeError) + ")";
    fail(path, reason);
}
