#include "output/PdfWriter.h"
#include "output/PngWriter.h"

#include "render/test_pdf_tools.h"

#include <QBuffer>
#include <QPainter>

#include <gtest/gtest.h>

using namespace pdftest;

namespace {

// The IDAT data of a PNG file, joined.
QByteArray idatOf(const QByteArray &png)
{
    QByteArray data;
    for (int pos = 8; pos + 12 <= png.size();) {
        const auto *p = reinterpret_cast<const unsigned char *>(png.constData() + pos);
        const int length = int(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
        if (png.mid(pos + 4, 4) == "IDAT")
            data += png.mid(pos + 8, length);
        pos += length + 12;
    }
    return data;
}

// A 16-bit source's samples as the PDF should hold them: big-endian, colour and alpha apart.
std::pair<QByteArray, QByteArray> samples16(const QImage &source, bool withAlpha)
{
    const QImage image = source.convertToFormat(QImage::Format_RGBA64);
    const bool grey = source.format() == QImage::Format_Grayscale16;
    QByteArray colour, alpha;
    const auto put = [](QByteArray &out, quint16 v) { out.append(char(v >> 8)).append(char(v & 0xFF)); };
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgba64 p = reinterpret_cast<const QRgba64 *>(image.constScanLine(y))[x];
            put(colour, p.red());
            if (!grey) {
                put(colour, p.green());
                put(colour, p.blue());
            }
            if (withAlpha)
                put(alpha, p.alpha());
        }
    return {colour, alpha};
}

void writePdf(const QStringList &files, const QString &pdf)
{
    QFile out(pdf);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    PdfWriter(files).write(out);
}

// A realistic page: a grey 2760 x 2000 sheet with shapes, text and fine detail, written by the
// program's own page writer.
QImage realisticPage()
{
    QImage page(2760, 2000, QImage::Format_Grayscale8);
    page.fill(235);
    QPainter painter(&page);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 40; ++i)
        painter.fillRect(QRect(100 + i * 60, 200 + (i % 7) * 180, 40, 400), QColor::fromHsv(0, 0, i * 6));
    painter.setFont(QFont("Liberation Sans", 96));
    painter.drawText(QPoint(300, 1800), "3A123001001AXXXX");
    painter.end();
    return page;
}

struct Kind {
    const char *name;
    PngFormat format;
    bool keptAsIs;   // the PNG's compressed data appears in the PDF unchanged
    bool softMask;   // alpha travels as a second image
    bool colourKey;  // tRNS of kept grey data: a /Mask that hides one grey value
};

void PrintTo(const Kind &kind, std::ostream *os) { *os << kind.name; }

class PdfWriterKinds : public ::testing::TestWithParam<Kind> {};

// Every PNG kind comes back out of the PDF pixel for pixel, alpha and 16-bit depth included.
TEST_P(PdfWriterKinds, ImageComesBackPixelIdentical)
{
    const Kind kind = GetParam();
    ScopedWorkDir dir(false);
    ASSERT_TRUE(writePng("page.png", kind.format));
    writePdf({"page.png"}, "out.pdf");

    EXPECT_EQ(qpdfProblems("out.pdf"), QStringList());
    const QImage source("page.png");
    const QList<QImage> images = extractImages("out.pdf", "extracted");
    ASSERT_EQ(images.size(), kind.softMask ? 2 : 1);
    // A colour key is no image of its own: compare the colours, the paper test shows the key.
    const QImage expected = kind.colourKey ? source.convertToFormat(QImage::Format_RGB32) : source;
    // poppler extracts 16-bit images at 8 bits; their full samples are compared as qpdf decodes them.
    if (kind.format.bitDepth == 16)
        EXPECT_TRUE(imageSamples("out.pdf") == samples16(source, kind.softMask));
    else
        EXPECT_EQ(imageDifference(rgba64(images[0], kind.softMask ? images[1] : QImage()), expected), "");
    EXPECT_EQ(readFile("out.pdf").contains(idatOf(readFile("page.png"))), kind.keptAsIs);
}

// A grey value marked transparent shows the paper: rendered white, every other pixel as it is.
TEST(PdfWriter, TransparentGreyShowsPaper)
{
    ScopedWorkDir dir(false);
    ASSERT_TRUE(writePng("page.png", {30, 20, PNG_COLOR_TYPE_GRAY, 8, false, true}));
    writePdf({"page.png"}, "out.pdf");
    const QImage shown = renderPage("out.pdf");
    const QImage source = QImage("page.png").convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(shown.size(), source.size());
    int hidden = 0;
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x) {
            const QRgb pixel = source.pixel(x, y);
            hidden += qAlpha(pixel) == 0;
            ASSERT_EQ(qGray(shown.pixel(x, y)), qAlpha(pixel) == 0 ? 255 : qRed(pixel)) << x << "," << y;
        }
    EXPECT_GT(hidden, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PdfWriterKinds,
    ::testing::Values(Kind{"Grey8", {37, 23, PNG_COLOR_TYPE_GRAY, 8}, true, false, false},
                      Kind{"Grey8Key", {37, 23, PNG_COLOR_TYPE_GRAY, 8, false, true}, true, false, true},
                      Kind{"Grey8Interlaced", {37, 23, PNG_COLOR_TYPE_GRAY, 8, true}, false, false, false},
                      Kind{"Grey4", {37, 23, PNG_COLOR_TYPE_GRAY, 4}, false, false, false},
                      Kind{"Grey16", {37, 23, PNG_COLOR_TYPE_GRAY, 16}, false, false, false},
                      Kind{"GreyAlpha8", {37, 23, PNG_COLOR_TYPE_GRAY_ALPHA, 8}, false, true, false},
                      Kind{"Rgb8Key", {37, 23, PNG_COLOR_TYPE_RGB, 8, false, true}, false, true, false},
                      Kind{"Rgb16", {37, 23, PNG_COLOR_TYPE_RGB, 16}, false, false, false},
                      Kind{"Palette8", {37, 23, PNG_COLOR_TYPE_PALETTE, 8}, false, false, false},
                      Kind{"Palette2Alpha", {37, 23, PNG_COLOR_TYPE_PALETTE, 2, false, true}, false, true, false},
                      Kind{"Rgba8Interlaced", {37, 23, PNG_COLOR_TYPE_RGB_ALPHA, 8, true}, false, true, false},
                      Kind{"Rgba16", {37, 23, PNG_COLOR_TYPE_RGB_ALPHA, 16}, false, true, false}),
    [](const auto &info) { return std::string(info.param.name); });

// A real page at 300 dpi: 662.4 x 480 pt, rendered back at 300 dpi it is the page image itself,
// and the document is hardly larger than the PNG.
TEST(PdfWriter, RealPageFillsThePageExactly)
{
    ScopedWorkDir dir(false);
    const QImage page = realisticPage();
    writePng(page, "IMG_0000.png");
    writePdf({"IMG_0000.png"}, "out.pdf");

    EXPECT_EQ(qpdfProblems("out.pdf"), QStringList());
    EXPECT_EQ(pageSizes("out.pdf"), QList<QSizeF>{QSizeF(662.4, 480)});
    EXPECT_LT(QFileInfo("out.pdf").size(), QFileInfo("IMG_0000.png").size() + 1024);
    EXPECT_EQ(imageDifference(renderPage("out.pdf"), page), "");
}

// Pages follow the list, not the file names; each page has its own image's size.
TEST(PdfWriter, PagesFollowTheList)
{
    ScopedWorkDir dir(false);
    const QStringList files{"c.png", "a.png", "b.png"};
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(writePng(files[i], {60 + 30 * i, 50, PNG_COLOR_TYPE_GRAY, 8}, i));
    writePdf(files, "out.pdf");

    EXPECT_EQ(pageSizes("out.pdf"), (QList<QSizeF>{{14.4, 12}, {21.6, 12}, {28.8, 12}}));
    const QList<QImage> images = extractImages("out.pdf", "extracted");
    ASSERT_EQ(images.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(imageDifference(images[i], QImage(files[i])), "") << i;
}

struct Unusable {
    const char *name;
    std::function<void(const QString &)> make;
    const char *reason;
};

void PrintTo(const Unusable &file, std::ostream *os) { *os << file.name; }

class PdfWriterRejects : public ::testing::TestWithParam<Unusable> {};

// A file the writer cannot use is refused before anything is written, named in the error.
TEST_P(PdfWriterRejects, NamesTheFileAndTheReason)
{
    ScopedWorkDir dir(false);
    ASSERT_TRUE(writePng("good.png", {8, 8, PNG_COLOR_TYPE_GRAY, 8}));
    GetParam().make("bad.png");
    try {
        PdfWriter writer({"good.png", "bad.png"});
        FAIL() << "accepted";
    } catch (const std::runtime_error &e) {
        EXPECT_PRED_FORMAT2(::testing::IsSubstring, "bad.png", e.what());
        EXPECT_PRED_FORMAT2(::testing::IsSubstring, GetParam().reason, e.what());
    }
}

QByteArray goodPng()
{
    writePng("tmp.png", {8, 8, PNG_COLOR_TYPE_RGB, 8});
    return readFile("tmp.png");
}

INSTANTIATE_TEST_SUITE_P(
    Files, PdfWriterRejects,
    ::testing::Values(
        Unusable{"Text", [](const QString &f) { writeFile(f, "page 1\n"); }, "not a PNG file"},
        Unusable{"Empty", [](const QString &f) { writeFile(f, {}); }, "not a PNG file"},
        Unusable{"Missing", [](const QString &) {}, "cannot be opened"},
        Unusable{"Folder", [](const QString &f) { QDir().mkdir(f); }, "is a folder"},
        Unusable{"Truncated", [](const QString &f) { writeFile(f, goodPng().chopped(20)); }, "truncated"},
        Unusable{"DamagedByte",
                 [](const QString &f) {
                     QByteArray png = goodPng();
                     const int at = png.indexOf("IDAT") + 10;
                     png[at] = char(png.at(at) ^ 0x40);
                     writeFile(f, png);
                 },
                 "checksum error in chunk IDAT"},
        Unusable{"BadHeader",
                 [](const QString &f) {
                     QByteArray ihdr("\0\0\0\x08\0\0\0\x08\x03\0\0\0\0", 13); // grey of 3 bits
                     writeFile(f, QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr)
                                      + pngChunk("IDAT", "x") + pngChunk("IEND", {}));
                 },
                 "no valid PNG format"},
        Unusable{"NoImageData",
                 [](const QString &f) {
                     const QByteArray png = goodPng();
                     writeFile(f, png.left(33) + pngChunk("IEND", {}));
                 },
                 "no image data"}),
    [](const auto &info) { return std::string(info.param.name); });

// Faults that only show when the data is read for writing still fail with the file's name.
TEST(PdfWriter, WriteFailsOnDataThatCannotBeRead)
{
    ScopedWorkDir dir(false);
    ASSERT_TRUE(writeFile("garbage.png", pngWithGarbageData(PNG_COLOR_TYPE_RGB)));
    ASSERT_TRUE(writePng("gone.png", {8, 8, PNG_COLOR_TYPE_GRAY, 8}));
    const PdfWriter garbage({"garbage.png"});
    const PdfWriter gone({"gone.png"});
    QFile::remove("gone.png");
    for (const auto &[writer, file] : {std::pair{&garbage, "garbage.png"}, std::pair{&gone, "gone.png"}}) {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        try {
            writer->write(out);
            ADD_FAILURE() << file << " written";
        } catch (const std::runtime_error &e) {
            EXPECT_PRED_FORMAT2(::testing::IsSubstring, file, e.what());
        }
    }
}

} // namespace
