#pragma once
// Helpers shared by the PDF tests: PNG files of every kind written with libpng, and the PDF
// read back with real readers (poppler's command line tools, libqpdf's checks).

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSizeF>
#include <QStringList>

#include <png.h>
#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cstdio>
#include <vector>

namespace pdftest {

// A PNG to write: its header fields and whether it carries a tRNS chunk. Samples follow a
// byte pattern that reaches every value; palettes are full, so any index is valid.
struct PngFormat {
    int width;
    int height;
    int colourType;
    int bitDepth;
    bool interlaced = false;
    bool transparency = false;
};

inline int channelsOf(int colourType)
{
    switch (colourType) {
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
    }
}

// Writes prepared rows; kept apart from writePng so that no C++ object lives across setjmp.
inline bool encodePng(FILE *file, const PngFormat &format, png_bytepp rows, png_colorp palette, int entries,
                      png_bytep alphas, png_color_16p key)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(format.width), png_uint_32(format.height), format.bitDepth, format.colourType,
                 format.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (format.colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, palette, entries);
    if (format.transparency)
        png_set_tRNS(png, info, alphas, entries, key);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

inline bool writePng(const QString &path, const PngFormat &format, int seed = 0)
{
    const size_t rowBytes = (size_t(format.width) * channelsOf(format.colourType) * format.bitDepth + 7) / 8;
    std::vector<unsigned char> pixels(rowBytes * size_t(format.height));
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<unsigned char>((i * 37 + i / rowBytes * 11 + size_t(seed) * 53) & 0xFF);
    std::vector<png_bytep> rows(size_t(format.height));
    for (size_t y = 0; y < rows.size(); ++y)
        rows[y] = pixels.data() + y * rowBytes;
    std::vector<png_color> palette(size_t(1) << std::min(format.bitDepth, 8));
    std::vector<png_byte> alphas(palette.size());
    for (size_t i = 0; i < palette.size(); ++i) {
        palette[i] = {png_byte(i * 5), png_byte(255 - i), png_byte(i * 3 + 7)};
        alphas[i] = png_byte(i * 41);
    }
    png_color_16 key{};
    key.gray = pixels[0] >> (8 - std::min(format.bitDepth, 8)); // the first pixel's grey
    key.red = pixels[0], key.green = pixels[1], key.blue = pixels[2];

    FILE *file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file)
        return false;
    const bool written = encodePng(file, format, rows.data(), palette.data(), int(palette.size()), alphas.data(), &key);
    return std::fclose(file) == 0 && written;
}

// Chunk checksum, for hand-made PNG files.
inline quint32 crc32(const QByteArray &bytes)
{
    quint32 c = 0xFFFFFFFFu;
    for (const char ch : bytes) {
        c ^= static_cast<unsigned char>(ch);
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

inline QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    QByteArray chunk;
    const auto put32 = [&chunk](quint32 v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            chunk.append(char((v >> shift) & 0xFF));
    };
    put32(quint32(data.size()));
    chunk.append(type + data);
    put32(crc32(type + data));
    return chunk;
}

// A PNG file whose chunks and checksums are all in order but whose image data is no zlib
// stream: only decoding can tell.
inline QByteArray pngWithGarbageData(int colourType)
{
    const QByteArray header("\x00\x00\x00\x10\x00\x00\x00\x08\x08\x00\x00\x00\x00", 13);
    QByteArray ihdr = header;
    ihdr[9] = char(colourType);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr)
           + pngChunk("IDAT", QByteArray(64, '\x5a')) + pngChunk("IEND", {});
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Page sizes in points as pdfinfo reports them, in page order.
inline QList<QSizeF> pageSizes(const QString &pdf)
{
    const ProcessResult r = runProcess("pdfinfo", {"-f", "1", "-l", "100000", pdf}, QDir::currentPath());
    QList<QSizeF> sizes;
    static const QRegularExpression line(R"(Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts)");
    for (auto it = line.globalMatch(r.out); it.hasNext();) {
        const auto m = it.next();
        sizes << QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
    }
    return sizes;
}

// Every image of the PDF as poppler extracts it (soft masks are images of their own), in order.
inline QList<QImage> extractImages(const QString &pdf, const QString &folder)
{
    QDir().mkpath(folder);
    runProcess("pdfimages", {"-png", pdf, folder + "/img"}, QDir::currentPath());
    QList<QImage> images;
    for (const QString &name : QDir(folder).entryList({"img-*.png"}, QDir::Files, QDir::Name))
        images << QImage(folder + "/" + name);
    return images;
}

// Pixels as non-premultiplied 16-bit RGBA, so that images of any kind compare exactly.
inline QImage rgba64(const QImage &image, const QImage &alpha = QImage())
{
    QImage out = image.convertToFormat(QImage::Format_RGBA64);
    if (alpha.isNull())
        return out;
    const QImage a = alpha.convertToFormat(QImage::Format_Grayscale16);
    for (int y = 0; y < out.height(); ++y) {
        auto *row = reinterpret_cast<QRgba64 *>(out.scanLine(y));
        const auto *mask = reinterpret_cast<const quint16 *>(a.constScanLine(y));
        for (int x = 0; x < out.width(); ++x)
            row[x].setAlpha(mask[x]);
    }
    return out;
}

// Empty when both images hold the same pixels, else where and how they first differ.
inline std::string imageDifference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return "sizes differ";
    const QImage x = a.convertToFormat(QImage::Format_RGBA64);
    const QImage y = b.convertToFormat(QImage::Format_RGBA64);
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgba64 p = x.pixelColor(col, row).rgba64(), q = y.pixelColor(col, row).rgba64();
            if (p != q)
                return QStringLiteral("pixel %1,%2: %3 vs %4")
                    .arg(col).arg(row).arg(QString::number(quint64(p), 16), QString::number(quint64(q), 16))
                    .toStdString();
        }
    return {};
}

// The page as pdftocairo shows it at 300 dpi, in grey.
inline QImage renderPage(const QString &pdf)
{
    runProcess("pdftocairo", {"-png", "-gray", "-r", "300", "-singlefile", pdf, "rendered"}, QDir::currentPath());
    return QImage("rendered.png").convertToFormat(QImage::Format_Grayscale8);
}

// The decoded samples of the first page's image and of its soft mask (empty without), as
// libqpdf reads them: filters and predictors undone.
inline std::pair<QByteArray, QByteArray> imageSamples(const QString &pdf)
{
    QPDF doc;
    doc.processFile(QFile::encodeName(pdf).constData());
    QPDFObjectHandle image = QPDFPageDocumentHelper(doc).getAllPages().at(0).getImages().begin()->second;
    const auto bytes = [](QPDFObjectHandle stream) {
        const auto buffer = stream.getStreamData(qpdf_dl_generalized);
        return QByteArray(reinterpret_cast<const char *>(buffer->getBuffer()), int(buffer->getSize()));
    };
    QPDFObjectHandle mask = image.getDict().getKey("/SMask");
    return {bytes(image), mask.isStream() ? bytes(mask) : QByteArray()};
}

// What `qpdf --check` does: parse the file, decode every stream, tokenise every page's content.
inline QStringList qpdfProblems(const QString &pdf)
{
    struct Tokens : QPDFObjectHandle::ParserCallbacks {
        void handleObject(QPDFObjectHandle) override {}
        void handleEOF() override {}
    };
    QStringList problems;
    QPDF doc;
    doc.setSuppressWarnings(true);
    try {
        doc.processFile(QFile::encodeName(pdf).constData());
        Pl_Discard discard;
        QPDFWriter writer(doc);
        writer.setOutputPipeline(&discard);
        writer.setDecodeLevel(qpdf_dl_all);
        writer.write();
        Tokens tokens;
        for (auto &page : QPDFPageDocumentHelper(doc).getAllPages())
            page.parseContents(&tokens);
    } catch (const std::exception &e) {
        problems << QString::fromStdString(e.what());
    }
    for (const auto &warning : doc.getWarnings())
        problems << QString::fromStdString(warning.what());
    return problems;
}

} // namespace pdftest
