// The label font and the two kinds of label text: horizontal lines and vertical strips.
#include "render/FontLocator.h"
#include "render/ImageHandler.h"
#include "render/LabelText.h"

#include "PageProbe.h"
#include "support/TestSupport.h"

#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Points the font search at another file for one test.
struct FontFileOverride {
    // The override is kept by FontLocator, not by this object, so it affects every lookup made
    // while the object lives.
    explicit FontFileOverride(const QString &file) { FontLocator::setFontFileOverride(file); }
    // Clearing it in the destructor also covers a test left early by a failed ASSERT or an
    // exception, so that later tests search for the real font again.
    ~FontFileOverride() { FontLocator::setFontFileOverride(std::nullopt); }
};

QImage whiteImage(QSize size)
{
    // A QImage made from a size has uninitialised pixels, so without the fill below stray values
    // could count as ink.
    QImage img(size, QImage::Format_Grayscale8);
    img.fill(255u);
    return img;
}

TEST(LabelFont, IsArialOrItsMetricTwinFoundOnThisSystem)
{
    const QString file = FontLocator::systemFontFile();
    ASSERT_FALSE(file.isEmpty());
    EXPECT_TRUE(QFileInfo(file).isFile());
    const QString family = FontLocator::labelFontFamily();
    EXPECT_TRUE(family == QLatin1String("Arial") || family == QLatin1String("Liberation Sans")) << family.toStdString();
    const QFont font = FontLocator::labelFont(24);
    // QFontInfo reports the font that Qt really matched, while QFont only repeats the family asked
    // for. A silent substitution would show here.
    EXPECT_EQ(QFontInfo(font).family(), family);
    EXPECT_EQ(font.pixelSize(), 24);
    // Arial's metrics, which the layout assumes: 24 px gives an ascent of 22 and a descent of 5 to 6.
    EXPECT_NEAR(QFontMetricsF(font).ascent(), 22, 0.5);
}

TEST(LabelFont, MissingFontIsAnErrorForEveryTextAndDrawsNothing)
{
    ScopedWorkDir work;
    RecordingMaster master;
    ImageHandler handler(&master);
    // Held in an optional so that the override can be lifted before the end of the test, yet is
    // still undone if the test leaves early.
    std::optional<FontFileOverride> missing(std::in_place, work.file("no-such-font.ttf"));
    const QImage before = handler.image();
    // The second call passes an empty string: the missing font must be reported even when there is
    // nothing to draw.
    const std::function<void()> texts[] = {
        [&] { handler.pasteText(QStringLiteral("3A123001001AXXXX"), text_cell_pos); },
        [&] { handler.pasteText(QString(), text_userinfo_pos); },
        [&] { handler.pasteVerticalText(QStringLiteral("3A123001Y"), text_bot_pos); },
    };
    for (const auto &draw : texts) {
        try {
            draw();
            // ADD_FAILURE records the failure and lets the loop go on to the remaining calls,
            // where FAIL would leave the test.
            ADD_FAILURE() << "drawn without a font";
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(), "Font Arial (or Liberation Sans) not found");
        }
    }
    EXPECT_EQ(handler.image(), before);
    // With the override gone the same handler must draw again, so a failed lookup may not be
    // remembered.
    missing.reset();
    EXPECT_NO_THROW(handler.pasteText(QStringLiteral("ok"), text_cell_pos));
}

TEST(LabelFont, AFileThatIsNoFontIsAnErrorNamingIt)
{
    ScopedWorkDir work(false);
    QFile fake(QStringLiteral("fake.ttf"));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("definitely not a TrueType font");
    // Closing flushes the buffered bytes, so the font loader finds the bogus content and not an
    // empty file.
    fake.close();
    FontFileOverride useFake(work.file("fake.ttf"));
    try {
        FontLocator::labelFontFamily();
        FAIL() << "loaded";
    } catch (const std::runtime_error &e) {
        EXPECT_NE(std::string(e.what()).find("fake.ttf"), std::string::npos) << e.what();
    }
}

TEST(TextLine, LineStartsAtXWithTheAscenderLineAtYInAntiAliasedBlack)
{
    const struct {
        QPoint at;
        int pixelSize;
    } cases[] = {{{20, 30}, 24}, {{5, 2}, 24}, {{40, 10}, 16}};
    for (const auto &c : cases) {
        QImage img = whiteImage(QSize(300, 80));
        drawTextLine(img, QStringLiteral("HXH"), c.at, c.pixelSize);
        const QFontMetricsF metrics(FontLocator::labelFont(c.pixelSize));
        // QRect::bottom() is the last row inside the box, hence the + 1 below. In the first case
        // the baseline is at 30 + 22 = 52, so the last ink row should be about 51.
        const QRect ink = probe::inkBox(img, img.rect());
        ASSERT_FALSE(ink.isNull());
        // Capitals stand on the baseline, one ascent below the top of the line.
        EXPECT_NEAR(ink.bottom() + 1, c.at.y() + metrics.ascent(), 1.0) << c.pixelSize;
        EXPECT_NEAR(ink.top(), c.at.y() + metrics.ascent() - metrics.capHeight(), 1.5) << c.pixelSize;
        // The first H begins a little to the right of x because of its side bearing. For x = 20
        // any left edge from 19.9 to 23.1 passes.
        EXPECT_NEAR(ink.left(), c.at.x() + 1.5, 1.6) << c.pixelSize;
        // The advance includes the blank bearings at both ends and the ink does not, which the
        // tolerance of 4 allows for.
        EXPECT_NEAR(ink.width(), metrics.horizontalAdvance(QStringLiteral("HXH")), 4) << c.pixelSize;
        // A solid stroke must reach full black, and at least one pixel must lie strictly between
        // black and white, which a drawing without smoothing would not give.
        int darkest = 255, partial = 0;
        for (int y = ink.top(); y <= ink.bottom(); ++y)
            for (int x = ink.left(); x <= ink.right(); ++x) {
                const int v = img.pixelColor(x, y).value();
                darkest = std::min(darkest, v);
                partial += v > 0 && v < 255;
            }
        EXPECT_EQ(darkest, 0);
        EXPECT_GT(partial, 0) << "anti-aliased edges";
    }
}

TEST(TextLine, EmptyTextDrawsNothingAndTextBeyondTheEdgeIsCutOff)
{
    QImage img = whiteImage(QSize(60, 40));
    drawTextLine(img, QString(), QPoint(5, 5), 24);
    EXPECT_EQ(probe::inkCount(img, img.rect()), 0);
    // Twelve capitals at 24 px need far more than the 55 columns left from x = 5, so the ink must
    // run up to the last column, 59.
    drawTextLine(img, QStringLiteral("HHHHHHHHHHHH"), QPoint(5, 5), 24);
    EXPECT_EQ(probe::inkBox(img, img.rect()).right(), 59);
}

TEST(VerticalStrip, ReadsUpwardsWithTopsOfLettersToTheLeft)
{
    // The strip is a horizontal line of 85 by 20 given a quarter turn anticlockwise: a point (x,
    // y) of the line lands at (y, 84 - x) of the strip. Text x is therefore checked against rows
    // from the bottom, and text y against columns from the left.
    const QImage strip = verticalTextStrip(QStringLiteral("AB"));
    ASSERT_EQ(strip.size(), QSize(20, 85));
    ASSERT_EQ(strip.format(), QImage::Format_Grayscale8);
    const QFontMetricsF metrics(FontLocator::labelFont(16));
    const QRect ink = probe::inkBox(strip, strip.rect());
    // The text starts at the bottom end and runs upwards for its advance.
    EXPECT_GE(ink.bottom(), 82);
    EXPECT_NEAR(ink.top(), 85 - metrics.horizontalAdvance(QStringLiteral("AB")), 3);
    // The strip's top edge is now its left edge: capitals span from ascent - cap height to the
    // baseline, measured from the left.
    EXPECT_NEAR(ink.left(), metrics.ascent() - metrics.capHeight(), 1.5);
    EXPECT_NEAR(ink.right() + 1, metrics.ascent(), 1.0);
    // The rest of the strip is white.
    EXPECT_EQ(strip.pixelColor(19, 0).value(), 255);
}

TEST(VerticalStrip, LongTextIsCutAtTheTopEndAndThePasteReplacesTheBox)
{
    ScopedWorkDir work;
    probe::writePlainTemplate(0); // black, so the strip's white box shows
    RecordingMaster master;
    ImageHandler handler(&master);
    handler.loadBackground(QStringLiteral("0000"));
    // The paste positions refer to the sheet as this call leaves it, so loading and resizing come
    // before pasting.
    handler.resizeImage();
    const QString longText = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    handler.pasteVerticalText(longText, text_vial_1_pos);
    const QImage &sheet = handler.image();
    const QRect box(text_vial_1_pos, QSize(20, 85));
    const QRect ink = probe::inkBox(sheet, box);
    EXPECT_LE(ink.top(), box.top() + 1) << "text reaches the top end of the strip";
    // The box has 20 * 85 = 1700 pixels. If the black template showed through, nearly all would
    // count as ink; with a white ground the letters stay below 850.
    EXPECT_LE(probe::inkCount(sheet, box), box.width() * box.height() / 2);
    // Around the box the black template is untouched; the box's last text-free column is white.
    EXPECT_EQ(sheet.pixelColor(box.left() - 1, box.top() + 40).value(), 0);
    EXPECT_EQ(sheet.pixelColor(box.right() + 1, box.top() + 40).value(), 0);
    EXPECT_EQ(sheet.pixelColor(box.right(), box.top() + 40).value(), 255);
    // The first column lies above the tops of the capitals, in the gap of ascent minus cap height,
    // so it is white even where text runs to the end.
    EXPECT_EQ(sheet.pixelColor(box.left(), box.top()).value(), 255);
}

// Ink of text drawn without limit at pixelSize with its line starting at start.
QRect inkAt(const QString &text, QPoint start, int pixelSize)
{
    // The offset of 300 and 200 leaves room on all sides, so that accents above the line or ink
    // left of the start are measured and not cut off. The result is moved back afterwards into the
    // coordinates of start.
    QImage canvas = whiteImage(QSize(1200, 600));
    drawTextLine(canvas, text, start + QPoint(300, 200), pixelSize);
    return probe::anyInk(canvas).translated(-300, -200);
}

// Only edges named in fitEdges can reject the ink, and the left edge is not looked at. A box with
// just Qt::RightEdge accepts accents that rise above its top.
bool insideEdges(const QRect &ink, const TextBox &box)
{
    return !((box.fitEdges & Qt::RightEdge) && ink.right() > box.area.right())
           && !((box.fitEdges & Qt::TopEdge) && ink.top() < box.area.top())
           && !((box.fitEdges & Qt::BottomEdge) && ink.bottom() > box.area.bottom());
}

struct FitCase {
    const char *name;
    QString text;
    TextBox box;
    // The size to start from, not the expected result: the test works that out by itself.
    int pixelSize;
    bool whole;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const FitCase &c, std::ostream *os) { *os << c.name; }

constexpr Qt::Edges kLine = Qt::RightEdge | Qt::TopEdge | Qt::BottomEdge;
const QRect kWide(0, 0, 400, 60);

// Each box is the start of the line, the area and the fitting edges. NarrowBox leaves columns 10
// to 149, 140 px for 16 characters, under 9 px each, while a digit at 24 px takes about 13, so the
// size has to drop. The 85 by 20 boxes are the vertical strip before its turn.
const FitCase kFitCases[] = {
    {"FitsAtItsSize", QStringLiteral("3A123001001AXXXX"), {{10, 10}, kWide, kLine}, 24, true},
    {"NarrowBox", QStringLiteral("3A123001001AXXXX"), {{10, 10}, QRect(0, 0, 150, 60), kLine}, 24, true},
    {"WideLetters", QStringLiteral("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"), {{50, 14}, QRect(31, 0, 463, 60), kLine}, 24, true},
    {"FallbackFonts", QStringLiteral("样品样品样品样品甲"), {{0, 0}, QRect(0, 0, 85, 20), Qt::RightEdge}, 16, true},
    {"StripEndOnly", QStringLiteral("ÅÄÖÜWWWWW"), {{0, 0}, QRect(0, 0, 85, 20), Qt::RightEdge}, 16, true},
    {"TooLongAtTheFloor", QStringLiteral("ǄǄǄǄǄǄǄǄǄ"), {{0, 0}, QRect(0, 0, 85, 20), Qt::RightEdge}, 16, false},
    {"TooTallAtAnySize", QStringLiteral("ẪẤ"), {{10, 10}, QRect(0, 10, 400, 40), kLine}, 24, false},
    {"MarksShrinkIntoTheBox", QStringLiteral("Z\u0301\u0302\u0303\u0316\u0317\u0318"), {{10, 40}, QRect(0, 20, 400, 50), kLine}, 24,
     true},
};

class FitText : public ::testing::TestWithParam<FitCase> {};

// The size chosen is the largest at which the ink stays inside the fitting edges; a text that
// fits nowhere is drawn at the largest size whose end fits, or at the floor, and not whole.
TEST_P(FitText, LargestSizeWhoseInkStaysInsideDownToTheFloor)
{
    const FitCase &c = GetParam();
    const TextFit fit = fitText(c.text, c.box, c.pixelSize);
    EXPECT_EQ(fit.whole, c.whole);
    ASSERT_GE(fit.pixelSize, kTextFloorPixelSize);
    ASSERT_LE(fit.pixelSize, c.pixelSize);
    // An independent search to compare with fitText: sizes are tried one by one downwards, so the
    // first hit is the largest. Zero means none found yet.
    int largest = 0, largestEnd = 0;
    for (int size = c.pixelSize; size >= kTextFloorPixelSize && !largest; --size) {
        const QRect ink = inkAt(c.text, c.box.start, size);
        if (insideEdges(ink, c.box))
            largest = size;
        else if (!largestEnd && ink.right() <= c.box.area.right())
            largestEnd = size;
    }
    // In TooTallAtAnySize the right end already fits at 24 while the height never does, so 24 is
    // expected: shrinking further would gain nothing.
    EXPECT_EQ(fit.pixelSize, largest ? largest : largestEnd ? largestEnd : kTextFloorPixelSize);

    // Drawn, it is that size's ink cut at the area, and nothing outside the area.
    QImage drawn = whiteImage(QSize(500, 120));
    EXPECT_EQ(drawTextInBox(drawn, c.text, c.box, c.pixelSize).pixelSize, fit.pixelSize);
    QImage free = whiteImage(QSize(500, 120));
    drawTextLine(free, c.text, c.box.start, fit.pixelSize);
    EXPECT_TRUE(c.box.area.contains(probe::anyInk(drawn)));
    // For an area 85 px wide, columns 0 to 83 are compared and 84 is left out.
    const QRect inner = c.box.area.adjusted(0, 0, -1, 0); // the glyph crossing the end may differ
    EXPECT_EQ(drawn.copy(fit.whole ? c.box.area : inner), free.copy(fit.whole ? c.box.area : inner));
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FitText, ::testing::ValuesIn(kFitCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(FitText, EmptyTextIsWholeAndDrawsNothing)
{
    QImage img = whiteImage(QSize(100, 40));
    const TextFit fit = drawTextInBox(img, QString(), {{0, 0}, img.rect(), kLine}, 24);
    EXPECT_TRUE(fit.whole);
    // Without ink nothing forces a smaller size, so the requested one comes back.
    EXPECT_EQ(fit.pixelSize, 24);
    EXPECT_EQ(probe::inkCount(img, img.rect()), 0);
}

TEST(SheetLines, CellAndUserInfoLinesHaveTheirAreasOtherStartsTheCanvas)
{
    const SheetLine cell = sheetLine(text_cell_pos, kWorkingSize);
    // Both corners are inside the rectangle: columns 31 to 439 and rows 340 to 403 make 409 by 64
    // pixels.
    EXPECT_EQ(cell.box.area, QRect(QPoint(31, 340), QPoint(439, 403)));
    EXPECT_EQ(cell.name, QStringLiteral("cell text"));
    const SheetLine user = sheetLine(text_userinfo_pos, kWorkingSize);
    EXPECT_EQ(user.box.area, QRect(QPoint(31, 436), QPoint(493, 492)));
    EXPECT_EQ(user.name, QStringLiteral("user info text"));
    for (const SheetLine &line : {cell, user}) {
        EXPECT_EQ(line.box.fitEdges, kLine);
        // Clear of every symbol's box and of the page's 2 mm margin (6 px of the working canvas).
        for (const QRect &symbol : {QRect(barcode_cell1_pos, kSingleCellSymbolSize),
                                    QRect(barcode_cell2_pos, kSingleCellSymbolSize), QRect(barcode_bottle_pos, QSize(113, 113)),
                                    QRect(barcode_vial1_pos, QSize(108, 108)), QRect(barcode_vial2_pos, QSize(108, 108))})
            EXPECT_FALSE(line.box.area.intersects(symbol));
        EXPECT_TRUE(QRect(QPoint(0, 0), kWorkingSize).adjusted(6, 6, -6, -6).contains(line.box.area));
    }
    // A start that is neither of the two known positions gets the whole canvas as its area and no
    // fitting edges, so the text has no edge to shrink for.
    const SheetLine other = sheetLine(QPoint(5, 5), QSize(60, 40));
    EXPECT_EQ(other.box.area, QRect(0, 0, 60, 40));
    EXPECT_EQ(other.box.fitEdges, Qt::Edges());
}

} // namespace
