// Grey conversion of templates, exact and bilinear turns, pasting, and the PNG writer.
#include "raster/GreyImage.h"
#include "output/PngWriter.h"

#include "PageProbe.h"
#include "support/TestSupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// One source pixel and the grey it must become. For pure red 0.299 * 255 = 76.245 gives 76, while
// qGray weighs red as 11/32 and would give 87.
struct ColourCase {
    QRgb argb;
    int grey; // 0.299 R + 0.587 G + 0.114 B, rounded; Qt's own qGray would differ
};

// Alpha must not enter the sum: half transparent blue yields the same 29 as opaque blue, so
// nothing is blended onto white or black first.
TEST(GreyConversion, TemplateColoursBecomeBt601LumaAndTransparencyKeepsTheStoredColour)
{
    const ColourCase cases[] = {
        {qRgba(255, 0, 0, 255), 76},   {qRgba(0, 255, 0, 255), 150},  {qRgba(0, 0, 255, 255), 29},
        {qRgba(10, 20, 30, 255), 18},  {qRgba(128, 128, 128, 255), 128}, {qRgba(255, 255, 255, 255), 255},
        {qRgba(0, 0, 0, 0), 0},        // fully transparent, stored as black: black
        {qRgba(255, 0, 0, 0), 76},     // fully transparent red
        {qRgba(0, 0, 255, 128), 29},   // half transparent blue
        {qRgba(250, 250, 250, 0), 250},
    };
    ScopedWorkDir work(false);
    const int n = int(std::size(cases));
    // ARGB32 keeps colour and alpha apart. A premultiplied format would turn red with alpha 0 into
    // black before it was saved, and the case expecting 76 could not be told from the one
    // expecting 0.
    QImage colours(n, 1, QImage::Format_ARGB32);
    for (int i = 0; i < n; ++i)
        colours.setPixel(i, 0, cases[i].argb);
    ASSERT_TRUE(colours.save(QStringLiteral("colours.png")));
    const QImage grey = loadGrey(QStringLiteral("colours.png"));
    // Fatal on purpose: the loop below reads one byte per pixel, so byte i is pixel i only in an
    // 8-bit format.
    ASSERT_EQ(grey.format(), QImage::Format_Grayscale8);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(grey.constScanLine(0)[i], cases[i].grey) << "colour " << i;
}

// One name has no file behind it, the other a file whose content is not a picture. Both must end
// in a std::runtime_error; any other exception type passes the catch and fails the test.
TEST(GreyConversion, MissingOrBrokenFileIsAnErrorNamingIt)
{
    ScopedWorkDir work(false);
    QFile broken(QStringLiteral("broken.png"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not an image");
    // Closing flushes the buffered bytes, so the loader meets the bad content rather than an empty
    // file.
    broken.close();
    for (const char *name : {"missing.png", "broken.png"}) {
        try {
            loadGrey(QString::fromLatin1(name));
            ADD_FAILURE() << name << " was read";
        } catch (const std::runtime_error &e) {
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    }
}

// The declared size decides before anything is decoded: the working size and anything up to
// eight times it in area (no side over 8000) pass; beyond that the file is refused, naming it.
TEST(GreyConversion, DeclaredSizeOverTheLimitIsRefusedBeforeDecoding)
{
    // Two limits are probed at their edges. For area, 5520 x 4000 and 8000 x 2760 are both
    // 22,080,000 pixels and pass, while 5521 x 4000 is 22,084,000 and fails. For the side, 8001 x
    // 10 is tiny in area yet refused. The areas of the two largest squares exceed a signed 32-bit
    // int, so a product taken in int would overflow.
    const struct {
        QSize size;
        bool fits;
    } limits[] = {{{690, 500}, true},     {{2760, 2000}, true},   {{5520, 4000}, true},
                  {{8000, 2760}, true},   {{5521, 4000}, false},  {{8001, 10}, false},
                  {{10, 8001}, false},    {{60000, 60000}, false}, {{65535, 65535}, false},
                  {{-1, -1}, true} /* header unreadable: the decoder says why */};
    for (const auto &limit : limits)
        EXPECT_EQ(fitsImageLimit(limit.size), limit.fits) << limit.size.width() << " x " << limit.size.height();

    ScopedWorkDir work(false);
    QFile huge(QStringLiteral("background.png"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    huge.write(pngDeclaring(60000, 60000)); // 14 GB as 32-bit pixels
    huge.close();
    // The direct and the cached loader must refuse alike, so both go through the same checks; the
    // braced list needs the two to have the same function type.
    for (const auto &load : {loadGrey, loadGreyCached}) {
        try {
            load(QStringLiteral("background.png"));
            ADD_FAILURE() << "a picture of 60000 x 60000 pixels was decoded";
        } catch (const std::runtime_error &e) {
            EXPECT_PRED_FORMAT2(::testing::IsSubstring, "\"background.png\": its declared size of 60000 x 60000 pixels",
                                e.what());
        }
    }
    // A template at four times the working size, in print resolution, is read.
    QImage large(2760, 2000, QImage::Format_Grayscale8);
    large.fill(200);
    ASSERT_TRUE(large.save(QStringLiteral("large.png")));
    EXPECT_EQ(loadGrey(QStringLiteral("large.png")).size(), QSize(2760, 2000));
}

// A template file is read only up to the file-size limit: a valid picture followed by a gigabyte
// of zeros (which decodes as the picture) is refused before it is read, naming the file and the
// limit; a file of exactly the limit is still read.
TEST(GreyConversion, FileLargerThanTheLimitIsRefusedBeforeReading)
{
    ScopedWorkDir work(false);
    QImage picture(690, 500, QImage::Format_Grayscale8);
    picture.fill(123);
    // The limit is 64 * 1024 * 1024 = 67108864 bytes. One byte more still prints as 64.0 MiB, so
    // the message also gives the exact byte count, which shows why the file was refused.
    const struct {
        qint64 size;
        const char *refusal; // empty: read
    } cases[] = {
        {kMaxImageFileBytes, ""},
        {kMaxImageFileBytes + 1, "\"background.png\": it is 64.0 MiB (67108865 bytes), larger than any label "
                                 "template (at most 64 MiB)"},
        {qint64(1) << 30, "\"background.png\": it is 1024 MiB (1073741824 bytes), larger than any label template "
                          "(at most 64 MiB)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        // Saving again replaces the file that the previous case stretched. The name stays the same
        // throughout, so a cached loader that went by name alone would return the first case's
        // picture and fail the later ones.
        ASSERT_TRUE(picture.save(QStringLiteral("background.png")));
        ASSERT_TRUE(QFile::resize(QStringLiteral("background.png"), c.size)); // the zeros take no disk space
        for (const auto &load : {loadGrey, loadGreyCached}) {
            try {
                const QImage grey = load(QStringLiteral("background.png"));
                EXPECT_STREQ(c.refusal, "") << "read";
                // The zeros lie after the end of the PNG data, so the pixel still has the value
                // the picture was filled with.
                EXPECT_EQ(grey.pixelColor(10, 10).value(), 123);
            } catch (const std::runtime_error &e) {
                EXPECT_PRED_FORMAT2(::testing::IsSubstring, c.refusal, e.what());
                // Needed beside the substring check: an empty string is part of every message, so
                // without this line a refusal of the file at exactly the limit would go unnoticed.
                EXPECT_STRNE(c.refusal, "") << e.what();
            }
        }
    }
}

// Opening a pipe for reading normally blocks until a writer appears, and here none does. A loader
// that opened it before looking at the file type would hang the test instead of failing it.
TEST(GreyConversion, ANamedPipeIsRefusedNotReadForEver)
{
    ScopedWorkDir work(false);
    ASSERT_EQ(runProcess("mkfifo", {"background.png"}, work.path()).exitCode, 0);
    for (const auto &load : {loadGrey, loadGreyCached}) {
        try {
            load(QStringLiteral("background.png"));
            ADD_FAILURE() << "the pipe was read";
        } catch (const std::runtime_error &e) {
            EXPECT_PRED_FORMAT2(::testing::IsSubstring, "\"background.png\": it is not a regular file", e.what());
        }
    }
}

// A 3 x 2 image with a distinct value per pixel: value = 10 * (y + 1) + x.
QImage numbered()
{
    // Each row is fetched with scanLine because Qt pads rows to four bytes: the three pixels of
    // row 0 are followed by one unused byte.
    QImage img(3, 2, QImage::Format_Grayscale8);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            img.scanLine(y)[x] = uchar(10 * (y + 1) + x);
    return img;
}

// Copies the pixels into nested lists, leaving out the row padding, so that a failed comparison
// prints the values. The image must have one byte per pixel.
QList<QList<int>> rowsOf(const QImage &img)
{
    QList<QList<int>> rows;
    for (int y = 0; y < img.height(); ++y) {
        rows.append(QList<int>());
        for (int x = 0; x < img.width(); ++x)
            rows.back().append(img.constScanLine(y)[x]);
    }
    return rows;
}

// Positive angles turn counter-clockwise: at 90 degrees the right column 12, 22 becomes the top
// row, and 3 x 2 becomes 2 x 3. Comparing exact values rules out any blending at multiples of 90
// degrees.
TEST(GreyTurn, QuarterTurnsMovePixelsExactly)
{
    // numbered():  10 11 12
    //              20 21 22
    const QList<QList<int>> counterClockwise{{12, 22}, {11, 21}, {10, 20}};
    const QList<QList<int>> clockwise{{20, 10}, {21, 11}, {22, 12}};
    const QList<QList<int>> half{{22, 21, 20}, {12, 11, 10}};
    const struct {
        double degrees;
        QList<QList<int>> rows;
    } cases[] = {{90, counterClockwise}, {-270, counterClockwise}, {-90, clockwise}, {270, clockwise},
                 {180, half}, {-180, half}, {360, rowsOf(numbered())}, {0, rowsOf(numbered())}};
    for (const auto &c : cases)
        EXPECT_EQ(rowsOf(turnGrey(numbered(), c.degrees)), c.rows) << c.degrees << " degrees";
}

TEST(GreyTurn, OtherAnglesEnlargeTheCanvasWithWhiteCornersAndBlendEdges)
{
    QImage square(90, 90, QImage::Format_Grayscale8);
    square.fill(0u);
    // The canvas is the bounding box of the turned picture, rounded up. At 45 degrees 90 * 1.4142
    // = 127.28 gives 128; for 100 x 60 at 30 degrees the width is 86.6 + 30 = 116.6, so 117, and
    // the height 50 + 51.96 = 101.96, so 102.
    const struct {
        QSize from;
        double degrees;
        QSize to;
    } cases[] = {{{90, 90}, -45, {128, 128}}, {{90, 90}, 45, {128, 128}}, {{100, 60}, 30, {117, 102}}};
    for (const auto &c : cases) {
        QImage black(c.from, QImage::Format_Grayscale8);
        black.fill(0u);
        const QImage turned = turnGrey(black, c.degrees);
        ASSERT_EQ(turned.size(), c.to) << c.degrees;
        EXPECT_EQ(turned.pixelColor(0, 0).value(), 255);
        EXPECT_EQ(turned.pixelColor(c.to.width() - 1, c.to.height() - 1).value(), 255);
        EXPECT_EQ(turned.pixelColor(c.to.width() / 2, c.to.height() / 2).value(), 0);
        int blended = 0;
        // Values 0 and 255 both leave remainder 0, so the sum counts just the pixels between black
        // and white along a row that crosses the slanted edges.
        for (int x = 0; x < c.to.width(); ++x)
            blended += turned.pixelColor(x, c.to.height() / 4).value() % 255 != 0;
        EXPECT_GE(blended, 1) << "bilinear edges are grey, not stair-stepped";
    }
    // A black square turned 45 degrees is a diamond: its corners touch the middle of each side.
    const QImage diamond = turnGrey(square, -45);
    // The diamond reaches about 63.6 pixels from the centre at (64, 64), measured as horizontal
    // plus vertical distance. The centre of pixel (64, 1) is 0.5 + 62.5 = 63 away and dark; (20,
    // 20) is about 87 away and stays white.
    EXPECT_LT(diamond.pixelColor(64, 1).value(), 128);
    EXPECT_LT(diamond.pixelColor(1, 64).value(), 128);
    EXPECT_EQ(diamond.pixelColor(20, 20).value(), 255);
}

TEST(GreyPaste, PasteReplacesEveryPixelOfTheBoxAndCutsOffAtTheEdges)
{
    QImage sheet(10, 8, QImage::Format_Grayscale8);
    sheet.fill(0u);
    QImage patch(4, 4, QImage::Format_Grayscale8);
    patch.fill(255u);
    pasteGrey(sheet, patch, QPoint(-2, 6));
    pasteGrey(sheet, patch, QPoint(8, -1));
    pasteGrey(sheet, patch, QPoint(4, 2));
    pasteGrey(sheet, patch, QPoint(20, 20)); // wholly outside: nothing
    // White patches remove ink from the 80 black pixels: the first overlaps the sheet in 2 x 2 =
    // 4, the second in 2 x 3 = 6, the third in all 16, which leaves 54.
    EXPECT_EQ(probe::inkCount(sheet, sheet.rect()), 80 - 4 - 6 - 16);
    EXPECT_EQ(probe::inkBox(sheet, QRect(4, 2, 4, 4)), QRect());
    EXPECT_EQ(sheet.pixelColor(1, 7).value(), 255);
    // Row 2 is the last one the patch pasted at y = -1 covers; row 3 below it must still be black.
    EXPECT_EQ(sheet.pixelColor(9, 2).value(), 255);
    EXPECT_EQ(sheet.pixelColor(9, 3).value(), 0);
}

TEST(PngFiles, GreyAndRgbImagesRoundTripExactlyWithTheirPixelFormat)
{
    ScopedWorkDir work(false);
    // Neither row length, 37 bytes here nor 19 * 3 = 57 below, is a multiple of four, so both
    // images have padded rows in memory. A writer that took the pixels as one unbroken block would
    // shift every row after the first.
    QImage grey(37, 23, QImage::Format_Grayscale8);
    QImage rgb(19, 11, QImage::Format_RGB888);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x)
            grey.scanLine(y)[x] = uchar(x * 7 + y * 3);
    for (int y = 0; y < 11; ++y)
        for (int x = 0; x < 19; ++x)
            rgb.setPixelColor(x, y, QColor(x * 13, y * 20, 255 - x));
    {
        writePng(grey, QStringLiteral("grey.png"));
        writePng(rgb, QStringLiteral("rgb.png"));
        EXPECT_EQ(QImage(QStringLiteral("grey.png")).convertToFormat(QImage::Format_Grayscale8), grey);
        EXPECT_EQ(QImage(QStringLiteral("rgb.png")).convertToFormat(QImage::Format_RGB888), rgb);
        // The comparisons above convert the format first and would also accept a grey page stored
        // as RGB. The header settles it: colour type 0 is greyscale, 2 is RGB, both with 8 bits
        // per channel.
        const probe::PngHeader g = probe::readPngHeader(QStringLiteral("grey.png"));
        const probe::PngHeader c = probe::readPngHeader(QStringLiteral("rgb.png"));
        EXPECT_EQ(std::tie(g.width, g.height, g.bitDepth, g.colourType), std::make_tuple(37, 23, 8, 0));
        EXPECT_EQ(std::tie(c.width, c.height, c.bitDepth, c.colourType), std::make_tuple(19, 11, 8, 2));
    }
}

TEST(PngFiles, FailuresNameThePathAndLeaveNoPartialFile)
{
    ScopedWorkDir work(false);
    QImage page(2760, 2000, QImage::Format_Grayscale8);
    page.fill(200u);
    // A full disk: the file opens, but the data cannot be stored.
    ASSERT_EQ(::symlink("/dev/full", "full.png"), 0);
    // The cases fail at different points: the folder to open the file in is missing, the device
    // refuses the data, and the pixel format with alpha is not accepted.
    const struct {
        QString path;
        QImage image;
    } cases[] = {{QStringLiteral("no-such-folder/page.png"), page},
                 {QStringLiteral("full.png"), page},
                 {QStringLiteral("colour.png"), page.convertToFormat(QImage::Format_ARGB32)}};
    for (const auto &c : cases) {
        try {
            writePng(c.image, c.path);
            ADD_FAILURE() << c.path.toStdString() << " was written";
        } catch (const std::runtime_error &e) {
            EXPECT_NE(std::string(e.what()).find(c.path.toStdString()), std::string::npos) << e.what();
        }
        // QFileInfo::exists follows links, so isSymLink is asked as well, to catch a link left
        // behind. For full.png the link itself has to be gone.
        EXPECT_FALSE(QFileInfo(c.path).exists() || QFileInfo(c.path).isSymLink()) << c.path.toStdString();
    }
}

} // namespace
