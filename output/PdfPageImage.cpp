/*
 * Checks PNG page images and supplies their pixel data for a PDF. inspect() walks the file's
 * chunks without decoding pixels and keeps only the path and the header facts. From these,
 * keepsCompressedData() tells whether the compressed bytes can be used as they stand, through
 * compressedData(), or the image has to go through libpng in decode(). Both read the file anew
 * from its path, so no image bytes are held between the calls.
 */
#include "output/PdfPageImage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <png.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr char kSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};
constexpr quint32 kMaxPngValue = 0x7fffffffu; // largest length or dimension a PNG may hold
// 1 GiB. decode() holds a whole page in memory and casts the buffer size to int, whose range this
// limit stays within.
constexpr quint64 kMaxDecodedBytes = quint64(1) << 30;

quint32 bigEndian32(const char *p)
{
    // Read as unsigned: where char is signed, a byte such as 0x89 would become negative and spill
    // ones into the higher bits. The bytes 00 00 01 02 give 258.
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint32(u[0]) << 24 | quint32(u[1]) << 16 | quint32(u[2]) << 8 | quint32(u[3]);
}

// PNG chunk checksum: zlib's CRC-32.
quint32 chunkCrc(const char *data, size_t size)
{
    return quint32(crc32_z(0, reinterpret_cast<const Bytef *>(data), size));
}

// What the chunk walk finds out about a file.
struct PngLayout {
    quint32 width = 0;
    quint32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
    bool interlaced = false;
    bool hasPalette = false;
    QByteArray transparency;                      // tRNS data
    std::vector<std::pair<qsizetype, qsizetype>> idat; // offset and length of each IDAT chunk
};

bool validDepth(int colourType, int bitDepth)
{
    // The bit depths PNG allows for each colour type. An unknown colour type falls to the default
    // and is refused.
    switch (colourType) {
    case PdfPageImage::Grey:
        return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
    case PdfPageImage::Palette:
        return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
    case PdfPageImage::Rgb:
    case PdfPageImage::GreyAlpha:
    case PdfPageImage::RgbAlpha:
        return bitDepth == 8 || bitDepth == 16;
    default:
        return false;
    }
}

void readHeader(const char *data, quint32 length, PngLayout &layout)
{
    // Tested before any field is read, as the fixed offsets below reach up to byte 12.
    if (length != 13)
        throw std::runtime_error("its header chunk has the wrong size");
    layout.width = bigEndian32(data);
    layout.height = bigEndian32(data + 4);
    layout.bitDepth = static_cast<unsigned char>(data[8]);
    layout.colourType = static_cast<unsigned char>(data[9]);
    const int interlace = static_cast<unsigned char>(data[12]);
    if (layout.width == 0 || layout.height == 0 || layout.width > kMaxPngValue
        || layout.height > kMaxPngValue)
        throw std::runtime_error("its header gives an impossible size");
    // Bytes 10 and 11 are the compression and filter methods, for which PNG defines only 0; the
    // interlace byte may be 0 (none) or 1 (Adam7).
    if (!validDepth(layout.colourType, layout.bitDepth) || data[10] != 0 || data[11] != 0
        || interlace > 1)
        throw std::runtime_error("its header describes no valid PNG format");
    layout.interlaced = interlace == 1;
}

// Walks every chunk from the signature to IEND, checking order and checksums.
PngLayout readLayout(const QByteArray &bytes)
{
    if (bytes.size() < 8 || std::memcmp(bytes.constData(), kSignature, 8) != 0)
        throw std::runtime_error("it is not a PNG file");
    PngLayout layout;
    qsizetype pos = 8;
    bool idatDone = false;
    for (int index = 0;; ++index) {
        // 12 bytes is the smallest chunk: length, type and checksum of 4 each, with no data. A
        // file that stops before IEND ends up here, since nothing else but IEND leaves the loop
        // normally.
        if (bytes.size() - pos < 12)
            throw std::runtime_error("the file ends too early (truncated)");
        const char *chunk = bytes.constData() + pos;
        const quint32 length = bigEndian32(chunk);
        // The 12 bytes are subtracted from what is left, which the test above keeps from going
        // negative, rather than added to a length taken from the file. Past this line the data and
        // its checksum lie within bytes.
        if (length > kMaxPngValue || quint64(bytes.size() - pos - 12) < length)
            throw std::runtime_error("the file ends too early (truncated)");
        const QByteArray type(chunk + 4, 4);
        const char *data = chunk + 8;
        // The checksum covers the type and the data but not the length field, hence the start at
        // chunk + 4 and the 4 extra bytes. The stored value follows the data.
        if (chunkCrc(chunk + 4, size_t(length) + 4) != bigEndian32(data + length))
            throw std::runtime_error("its data is damaged (checksum error in chunk " + type.toStdString() + ")");
        // One test for two rules: the first chunk must be IHDR, and no later chunk may be.
        if ((index == 0) != (type == "IHDR"))
            throw std::runtime_error("it does not start with a PNG header");
        // The first other chunk after an IDAT closes the image data; an IDAT after that is
        // refused, because PNG requires them to be consecutive.
        if (!layout.idat.empty() && type != "IDAT")
            idatDone = true;
        if (type == "IHDR") {
            readHeader(data, length, layout);
        } else if (type == "IDAT") {
            if (idatDone)
                throw std::runtime_error("its image data is split by other chunks");
            // Offsets count from the start of the file. After the 8-byte signature and a 25-byte
            // IHDR chunk, a chunk begins at 33; if it is an IDAT, its data begins at 41.
            layout.idat.emplace_back(pos + 8, length);
        } else if (type == "PLTE") {
            layout.hasPalette = true;
        } else if (type == "tRNS") {
            layout.transparency = QByteArray(data, length);
        } else if (type == "IEND") {
            // Leaves the loop, so bytes after IEND are not looked at.
            break;
        } else if (type.at(0) >= 'A' && type.at(0) <= 'Z') {
            throw std::runtime_error("it holds an unknown critical chunk " + type.toStdString());
        }
        pos += qsizetype(length) + 12;
    }
    if (layout.idat.empty())
        throw std::runtime_error("it holds no image data");
    if (layout.colourType == PdfPageImage::Palette && !layout.hasPalette)
        throw std::runtime_error("it has no palette");
    return layout;
}

// libpng reports errors through a callback that must not return: it jumps back to decodePng.
struct PngSource {
    const QByteArray *bytes = nullptr;
    size_t pos = 0;
    // A fixed array, so that the error callback can fill it without allocating just before it
    // jumps.
    char message[256] = "";
};

void readFromMemory(png_structp png, png_bytep out, size_t count)
{
    auto *source = static_cast<PngSource *>(png_get_io_ptr(png));
    // pos never passes the size, so the subtraction cannot wrap. png_error() does not return, and
    // the copy is reached only when enough bytes are left.
    if (count > size_t(source->bytes->size()) - source->pos)
        png_error(png, "the file ends too early");
    std::memcpy(out, source->bytes->constData() + source->pos, count);
    source->pos += count;
}

void onPngError(png_structp png, png_const_charp message)
{
    auto *source = static_cast<PngSource *>(png_get_error_ptr(png));
    // Copied because the text need not outlive the jump; anything beyond 255 characters is cut
    // off.
    std::snprintf(source->message, sizeof source->message, "%s", message);
    png_longjmp(png, 1);
}

// Warnings are dropped and decoding goes on; without this callback libpng would print them to
// stderr.
void onPngWarning(png_structp, png_const_charp) {}

// Decodes into pixels (rowBytes per row) with palettes, low bit depths and tRNS expanded and
// interlaced passes joined. Returns libpng's complaint, or an empty text on success.
std::string decodePng(const QByteArray &bytes, unsigned char *pixels, size_t rowBytes, size_t height)
{
    PngSource source;
    source.bytes = &bytes;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, onPngError, onPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return "out of memory";
    }
    // Built before setjmp, so that a jump back skips no constructor or destructor and the vector
    // is freed by the ordinary return.
    std::vector<png_bytep> rows(height);
    for (size_t y = 0; y < height; ++y)
        rows[y] = pixels + y * rowBytes;
    // setjmp gives 0 on the first pass. A libpng error in the calls below comes back here with 1,
    // and both structs are freed. png and info are not changed after this point, so their values
    // still hold after the jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return source.message[0] ? source.message : "unreadable image data";
    }
    png_set_read_fn(png, &source, readFromMemory);
    // Raises libpng's default limit of 1,000,000 pixels a side to the format's own, matching what
    // readHeader() accepts.
    png_set_user_limits(png, kMaxPngValue, kMaxPngValue);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // png_read_image() fills this many bytes in each row, so a length other than the one the row
    // pointers were laid out for has to stop before it. The value is valid only after
    // png_read_update_info() has applied the expansion.
    if (png_get_rowbytes(png, info) != rowBytes)
        png_error(png, "unexpected sample layout");
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return {};
}

[[noreturn]] void failOn(const QString &file, const QString &reason)
{
    throw std::runtime_error(QStringLiteral("Page image %1 cannot be used: %2")
                                 .arg(QDir::toNativeSeparators(file), reason)
                                 .toStdString());
}

QByteArray readPngFile(const QString &path)
{
    // Asked first so that a subfolder among the pages gets a plain message instead of the system's
    // error for opening it.
    if (QFileInfo(path).isDir())
        failOn(path, QStringLiteral("it is a folder, not a PNG file"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        failOn(path, QStringLiteral("it cannot be opened (%1)").arg(file.errorString()));
    QByteArray bytes = file.readAll();
    // readAll() returns whatever it got before an error, so a short read shows only in error().
    if (file.error() != QFileDevice::NoError)
        failOn(path, QStringLiteral("it cannot be read (%1)").arg(file.errorString()));
    return bytes;
}

PngLayout layoutOf(const QString &path, const QByteArray &bytes)
{
    // readLayout() knows no path. Its messages are worded to complete failOn()'s sentence: "Page
    // image ... cannot be used: it is not a PNG file".
    try {
        return readLayout(bytes);
    } catch (const std::runtime_error &e) {
        failOn(path, QString::fromStdString(e.what()));
    }
}

} // namespace

PdfPageImage PdfPageImage::inspect(const QString &file)
{
    PdfPageImage image;
    image.m_file = file;
    const PngLayout layout = layoutOf(file, readPngFile(file));
    // The cast cannot overflow, as readHeader() refuses sizes above 0x7fffffff.
    image.m_width = int(layout.width);
    image.m_height = int(layout.height);
    image.m_bitDepth = layout.bitDepth;
    image.m_colourType = layout.colourType;
    image.m_interlaced = layout.interlaced;
    image.m_hasTransparency = !layout.transparency.isEmpty();
    // For grey images tRNS holds one two-byte sample: 00 FF gives 255. A larger value matches no
    // 8-bit sample, so nothing would be transparent and it is left out.
    if (image.keepsCompressedData() && layout.transparency.size() >= 2) {
        const int grey = static_cast<unsigned char>(layout.transparency[0]) << 8
                         | static_cast<unsigned char>(layout.transparency[1]);
        if (grey <= 255)
            image.m_transparentGrey = grey;
    }
    const quint64 samples = quint64(image.colourChannels() + (image.hasAlpha() ? 1 : 0));
    // Only images that decode() must expand are limited. An RGB page of 20000 x 20000 at one byte
    // a sample needs 1,200,000,000 bytes, above the 1,073,741,824 allowed, and is refused.
    if (!image.keepsCompressedData()
        && quint64(image.m_width) * quint64(image.m_height) * samples * quint64(image.sampleBits() / 8)
               > kMaxDecodedBytes)
        failOn(file, QStringLiteral("it is too large to convert"));
    return image;
}

bool PdfPageImage::keepsCompressedData() const
{
    // Interlaced data is stored in seven passes, which PDF's row predictors cannot put back
    // together, so such an image has to be decoded even when it is 8-bit grey.
    return m_colourType == Grey && m_bitDepth == 8 && !m_interlaced;
}

int PdfPageImage::colourChannels() const
{
    // Palette images count as 3 because decodePng() expands their indices to RGB.
    return m_colourType == Grey || m_colourType == GreyAlpha ? 1 : 3;
}

bool PdfPageImage::hasAlpha() const
{
    // A tRNS chunk counts as alpha because the expansion in decodePng() turns it into an alpha
    // channel.
    return m_colourType == GreyAlpha || m_colourType == RgbAlpha || m_hasTransparency;
}

QByteArray PdfPageImage::compressedData() const
{
    const QByteArray bytes = readPngFile(m_file);
    const PngLayout layout = layoutOf(m_file, bytes);
    // The file is read a second time here, so its header is compared with what inspect() stored;
    // otherwise the data could disagree with the size and format already taken from this object.
    if (int(layout.width) != m_width || int(layout.height) != m_height
        || layout.bitDepth != m_bitDepth || layout.colourType != m_colourType
        || layout.interlaced != m_interlaced)
        failOn(m_file, QStringLiteral("it was changed while the PDF was being written"));
    QByteArray data;
    qsizetype total = 0;
    for (const auto &chunk : layout.idat)
        total += chunk.second;
    data.reserve(total);
    // The IDAT chunks are pieces of a single zlib stream cut at arbitrary points, so they are
    // joined in file order with nothing between them.
    for (const auto &[offset, length] : layout.idat)
        data.append(bytes.constData() + offset, length);
    return data;
}

PdfPageImage::Samples PdfPageImage::decode() const
{
    const QByteArray bytes = readPngFile(m_file);
    const size_t sampleBytes = size_t(sampleBits() / 8);
    const size_t colourBytes = size_t(colourChannels()) * sampleBytes;
    // With 3 colour channels and 2-byte samples, colourBytes is 6, and alpha brings pixelBytes to
    // 8. decodePng() compares the resulting row length with libpng's.
    const size_t pixelBytes = colourBytes + (hasAlpha() ? sampleBytes : 0);
    const size_t pixelCount = size_t(m_width) * size_t(m_height);
    QByteArray pixels(int(pixelCount * pixelBytes), Qt::Uninitialized);
    auto *data = reinterpret_cast<unsigned char *>(pixels.data());
    const std::string problem = decodePng(bytes, data, size_t(m_width) * pixelBytes, size_t(m_height));
    if (!problem.empty())
        failOn(m_file, QStringLiteral("its image data cannot be decoded (%1)").arg(QString::fromStdString(problem)));

    Samples samples;
    if (!hasAlpha()) {
        samples.colour = pixels;
        return samples;
    }
    samples.colour.resize(qsizetype(pixelCount * colourBytes));
    samples.alpha.resize(qsizetype(pixelCount * sampleBytes));
    char *colour = samples.colour.data();
    char *alpha = samples.alpha.data();
    // Splits the interleaved pixels into two planes, alpha being the last sample of each pixel.
    // With 8-bit RGBA, pixel 2 starts at byte 8: its first 3 bytes go to colour at 6, the fourth
    // to alpha at 2.
    for (size_t i = 0; i < pixelCount; ++i) {
        const unsigned char *pixel = data + i * pixelBytes;
        std::memcpy(colour + i * colourBytes, pixel, colourBytes);
        std::memcpy(alpha + i * sampleBytes, pixel + colourBytes, sampleBytes);
    }
    return samples;
}

