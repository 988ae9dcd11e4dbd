#include "render/PngWriter.h"

#include <QFile>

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
bool encode(std::FILE *file, const QImage &image, int level, PngFailure &failure)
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
    const bool grey = image.format() == QImage::Format_Grayscale8;
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(image.width()), png_uint_32(image.height()), 8,
                 grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, level);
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

} // namespace

void writePng(const QImage &image, const QString &path, int compressionLevel)
{
    if (image.isNull()
        || (image.format() != QImage::Format_Grayscale8 && image.format() != QImage::Format_RGB888))
        fail(path, "only non-empty 8-bit grey or 24-bit RGB images are written");
    std::FILE *file = openForWriting(path);
    if (!file)
        fail(path, std::strerror(errno));
    PngFailure failure;
    errno = 0;
    const bool encoded = encode(file, image, compressionLevel, failure);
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
