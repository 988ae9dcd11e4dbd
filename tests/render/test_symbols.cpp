// The DataMatrix symbol renderer: what it encodes, the image it gives, its working file and its
// refusals.
#include "render/barcodeImage.h"

#include "PageProbe.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QImageReader>

#include <dmtx.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace {

struct SymbolCase {
    const char *name;
    QString text;
    int modules; // symbol side in modules (smallest square symbol, ASCII encodation)
};

void PrintTo(const SymbolCase &c, std::ostream *os) { *os << c.name; }

class SymbolTest : public ::testing::TestWithParam<SymbolCase> {};

const SymbolCase kSymbolCases[] = {
    {"DefaultCellString", QStringLiteral("3A123001001AXXXX"), 16},
    {"DefaultBottleString", QStringLiteral("3A123001Y"), 14},
    // Letters outside ASCII take two bytes each as UTF-8, and two codewords each.
    {"NonAsciiLetters", QStringLiteral("ÄÖÜ12345001ßé"), 22},
    {"LongText", QString(200, QLatin1Char('Q')), 52},
};

TEST_P(SymbolTest, SymbolHoldsTheTextAsUtf8AtTheEncodersDefaultSizes)
{
    ScopedWorkDir work(false);
    barcode renderer;
    EXPECT_TRUE(renderer.img.isNull());
    renderer.drawBarcode(GetParam().text);

    const QImage &img = renderer.img;
    ASSERT_EQ(img.format(), QImage::Format_Grayscale8);
    // libdmtx's defaults: 5 pixels per module and a 10-pixel white margin.
    const int side = GetParam().modules * 5 + 20;
    EXPECT_EQ(img.size(), QSize(side, side));
    std::set<int> levels;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            levels.insert(img.pixelColor(x, y).value());
    EXPECT_EQ(levels, (std::set<int>{0, 255}));
    EXPECT_EQ(probe::inkBox(img, img.rect()), QRect(10, 10, side - 20, side - 20));

    const auto decoded = decodeDataMatrix(img, img.rect());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, GetParam().text.toUtf8().toStdString());
}

INSTANTIATE_TEST_SUITE_P(Texts, SymbolTest, ::testing::ValuesIn(kSymbolCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The encoder's image as libdmtx itself draws it with every property at its default, top row
// first.
QImage libdmtxDrawing(const QByteArray &bytes)
{
    DmtxEncode *encoder = dmtxEncodeCreate();
    QByteArray data = bytes;
    if (dmtxEncodeDataMatrix(encoder, int(data.size()), reinterpret_cast<unsigned char *>(data.data())) == DmtxFail) {
        dmtxEncodeDestroy(&encoder);
        return {};
    }
    DmtxImage *image = encoder->image;
    const int width = dmtxImageGetProp(image, DmtxPropWidth);
    const int height = dmtxImageGetProp(image, DmtxPropHeight);
    const int rowBytes = dmtxImageGetProp(image, DmtxPropRowSizeBytes);
    const bool bottomUp = (dmtxImageGetProp(image, DmtxPropImageFlip) & DmtxFlipY) != 0;
    QImage rgb(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        std::memcpy(rgb.scanLine(y), image->pxl + size_t(bottomUp ? height - 1 - y : y) * rowBytes, size_t(width) * 3);
    dmtxEncodeDestroy(&encoder);
    return rgb;
}

// The renderer draws the modules itself; its symbols and its working file must be libdmtx's own
// drawing, pixel for pixel, at every square size (each text fills one size's data capacity).
TEST(SymbolTest, EverySquareSizeIsLibdmtxsOwnDrawing)
{
    ScopedWorkDir work(false);
    const int capacities[] = {3,   5,   8,   12,  18,  22,  30,  36,  44,  62,   86,   114,
                              144, 174, 204, 280, 368, 456, 576, 696, 816, 1050, 1304, 1558};
    std::set<int> sides;
    barcode renderer;
    for (const int length : capacities) {
        const QString text = QString(length, QLatin1Char('Q'));
        const QImage expected = libdmtxDrawing(text.toUtf8());
        ASSERT_FALSE(expected.isNull()) << length;
        sides.insert(expected.width());
        EXPECT_EQ(dataMatrixSymbol(text), expected.convertToFormat(QImage::Format_Grayscale8)) << length;
        if (length % 2 == 0 || length > 1000) { // the file for some of them: writing it is slower
            renderer.drawBarcode(text);
            EXPECT_EQ(QImage(work.file("dmtx.png")).convertToFormat(QImage::Format_RGB888), expected) << length;
            EXPECT_EQ(renderer.img, expected.convertToFormat(QImage::Format_Grayscale8)) << length;
        }
    }
    EXPECT_EQ(sides.size(), std::size(capacities)) << "each text a size of its own";
}

TEST(SymbolFileTest, DrawingWritesRgbPngThatTheNextDrawingReplacesAndRemoveDeletes)
{
    ScopedWorkDir work(false);
    barcode renderer;
    renderer.removeImage(); // none there yet: nothing happens
    renderer.drawBarcode(QStringLiteral("3A123001001AXXXX"));
    const probe::PngHeader header = probe::readPngHeader(work.file("dmtx.png"));
    EXPECT_EQ(header.bitDepth, 8);
    EXPECT_EQ(header.colourType, 2); // RGB, 24 bits per pixel
    EXPECT_EQ(header.width, 100);

    renderer.drawBarcode(QStringLiteral("3A123001Y"));
    const QImage onDisk(work.file("dmtx.png"));
    EXPECT_EQ(decodeDataMatrix(onDisk, onDisk.rect()), std::optional<std::string>("3A123001Y"));

    renderer.removeImage();
    EXPECT_FALSE(QFileInfo::exists(work.file("dmtx.png")));
    EXPECT_EQ(renderer.img.width(), 90); // the image stays with the renderer
    renderer.removeImage();
}

// A link at "dmtx.png" (to a file of the operator's) is replaced by the symbol file, never written
// through: the file it pointed to keeps its content, and the symbol is drawn as encoded.
TEST(SymbolFileTest, LinkAtTheSymbolFileIsReplacedNotWrittenThrough)
{
    ScopedWorkDir work(false);
    QTemporaryDir elsewhere;
    const QString victim = QDir(elsewhere.path()).filePath("results.csv");
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("sample,result\n");
    }
    ASSERT_TRUE(QFile::link(victim, work.file("dmtx.png")));
    barcode renderer;
    renderer.drawBarcode(QStringLiteral("3A123001Y"));

    EXPECT_EQ(fileBytes(victim), QByteArray("sample,result\n"));
    const QFileInfo symbolFile(work.file("dmtx.png"));
    EXPECT_FALSE(symbolFile.isSymLink());
    EXPECT_EQ(probe::readPngHeader(work.file("dmtx.png")).colourType, 2);
    EXPECT_EQ(decodeDataMatrix(renderer.img, renderer.img.rect()), std::optional<std::string>("3A123001Y"));
    renderer.removeImage();
    EXPECT_FALSE(QFileInfo::exists(work.file("dmtx.png")));
    EXPECT_EQ(entriesOf(work.path()), QStringList()) << "no fresh file left";
    EXPECT_EQ(fileBytes(victim), QByteArray("sample,result\n"));
}

TEST(SymbolFileTest, RemoveLeavesAFolderOfThatNameAlone)
{
    ScopedWorkDir work(false);
    QDir().mkdir(QStringLiteral("dmtx.png"));
    barcode renderer;
    renderer.removeImage();
    EXPECT_TRUE(QFileInfo(work.file("dmtx.png")).isDir());
}

struct RefusalCase {
    const char *name;
    QString text;
    const char *expected;
};

void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

class SymbolRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

const RefusalCase kRefusals[] = {
    {"TooLong", QString(3200, QLatin1Char('Q')),
     "DataMatrix encoder refused the text \"QQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQQ...\" (3200 bytes "
     "as UTF-8): too long for the largest square symbol (144 x 144 modules)"},
    {"Empty", QString(), "DataMatrix encoder refused an empty text: a symbol needs at least one character"},
};

TEST_P(SymbolRefusalTest, RefusalIsAnErrorThatLeavesImageAndFileAsTheyWere)
{
    ScopedWorkDir work(false);
    barcode renderer;
    renderer.drawBarcode(QStringLiteral("3A123001Y"));
    const qint64 before = renderer.img.cacheKey();
    QFile::remove(work.file("dmtx.png"));
    try {
        renderer.drawBarcode(GetParam().text);
        FAIL() << "the encoder accepted the text";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), GetParam().expected);
    }
    EXPECT_EQ(renderer.img.cacheKey(), before);
    EXPECT_FALSE(QFileInfo::exists(work.file("dmtx.png")));
}

INSTANTIATE_TEST_SUITE_P(Texts, SymbolRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SymbolFileTest, UnwritableWorkingFolderIsAnErrorNamingTheFile)
{
    ScopedWorkDir work(false);
    QDir().mkdir(QStringLiteral("dmtx.png")); // a folder where the file should go
    barcode renderer;
    try {
        renderer.drawBarcode(QStringLiteral("3A123001Y"));
        FAIL() << "no error";
    } catch (const std::runtime_error &e) {
        EXPECT_NE(std::string(e.what()).find("dmtx.png"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(renderer.img.isNull());
}

} // namespace
