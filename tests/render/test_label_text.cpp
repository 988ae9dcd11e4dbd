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
    explicit FontFileOverride(const QString &file) { FontLocator::setFontFileOverride(file); }
    ~FontFileOverride() { FontLocator::setFontFileOverride(std::nullopt); }
};

QImage whiteImage(QSize size)
{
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
    std::optional<FontFileOverride> missing(std::in_place, work.file("no-such-font.ttf"));
    const QImage before = handler.image();
    const std::function<void()> texts[] = {
        [&] { handler.pasteText(QStringLiteral("3A123001001AXXXX"), text_cell_pos); },
        [&] { handler.pasteText(QString(), text_userinfo_pos); },
        [&] { handler.pasteVerticalText(QStringLiteral("3A123001Y"), text_bot_pos); },
    };
    for (const auto &draw : texts) {
        try {
            draw();
            ADD_FAILURE() << "drawn without a font";
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(), "Font Arial (or Liberation Sans) not found");
        }
    }
    EXPECT_EQ(handler.image(), before);
    missing.reset();
    EXPECT_NO_THROW(handler.pasteText(QStringLiteral("ok"), text_cell_pos));
}

TEST(LabelFont, AFileThatIsNoFontIsAnErrorNamingIt)
{
    ScopedWorkDir work(false);
    QFile fake(QStringLiteral("fake.ttf"));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("definitely not a TrueType font");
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
        const QRect ink = probe::inkBox(img, img.rect());
        ASSERT_FALSE(ink.isNull());
        // Capitals stand on the baseline, one ascent below the top of the line.
        EXPECT_NEAR(ink.bottom() + 1, c.at.y() + metrics.ascent(), 1.0) << c.pixelSize;
        EXPECT_NEAR(ink.top(), c.at.y() + metrics.ascent() - metrics.capHeight(), 1.5) << c.pixelSize;
        EXPECT_NEAR(ink.left(), c.at.x() + 1.5, 1.6) << c.pixelSize;
        EXPECT_NEAR(ink.width(), metrics.horizontalAdvance(QStringLiteral("HXH")), 4) << c.pixelSize;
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
    drawTextLine(img, QStringLiteral("HHHHHHHHHHHH"), QPoint(5, 5), 24);
    EXPECT_EQ(probe::inkBox(img, img.rect()).right(), 59);
}

TEST(VerticalStrip, ReadsUpwardsWithTopsOfLettersToTheLeft)
{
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
    handler.resizeImage();
    const QString longText = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    handler.pasteVerticalText(longText, text_vial_1_pos);
    const QImage &sheet = handler.image();
    const QRect box(text_vial_1_pos, QSize(20, 85));
    const QRect ink = probe::inkBox(sheet, box);
    EXPECT_LE(ink.top(), box.top() + 1) << "text reaches the top end of the strip";
    EXPECT_LE(probe::inkCount(sheet, box), box.width() * box.height() / 2);
    // Around the box the black template is untouched; the box's last text-free column is white.
    EXPECT_EQ(sheet.pixelColor(box.left() - 1, box.top() + 40).value(), 0);
    EXPECT_EQ(sheet.pixelColor(box.right() + 1, box.top() + 40).value(), 0);
    EXPECT_EQ(sheet.pixelColor(box.right(), box.top() + 40).value(), 255);
    EXPECT_EQ(sheet.pixelColor(box.left(), box.top()).value(), 255);
}

} // namespace
