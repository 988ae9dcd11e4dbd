// The texts of whole label sheets: ordinary texts exactly as they have always been drawn, and the
// longest and widest texts the checks accept kept inside their boxes, whole where they can be,
// with every symbol still reading back.
#include "render/FontLocator.h"
#include "raster/GreyImage.h"
#include "render/ImageHandler.h"
#include "render/LabelText.h"
#include "raster/Resampler.h"
#include "render/SheetTextLayer.h"

#include "PageProbe.h"
#include "support/TestSupport.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace {

// The text drawing of earlier versions, kept here as the reference for texts that fit: one
// unbounded line with the top of the line at y, and the 85 x 20 strip cut at its end.
void referenceLine(QImage &grey, const QString &text, QPoint topLeft, int pixelSize)
{
    const QFont font = FontLocator::labelFont(pixelSize);
    if (text.isEmpty())
        return;
    QPainter painter(&grey);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setPen(QColor(0, 0, 0));
    painter.setFont(font);
    painter.drawText(QPointF(topLeft.x(), topLeft.y() + QFontMetricsF(font).ascent()), text);
}

QImage referenceStrip(const QString &text)
{
    QImage strip(kVerticalStripWidth, kVerticalStripHeight, QImage::Format_Grayscale8);
    strip.fill(255);
    referenceLine(strip, text, QPoint(0, 0), 16);
    return turnGrey(strip, 90);
}

struct SheetTexts {
    const char *name;
    QString cell, bottle;
    std::optional<QString> userInfo;
    QSize cellSymbolSize;
};

void PrintTo(const SheetTexts &t, std::ostream *os) { *os << t.name; }

// The whole page as earlier versions composed it: the symbols by the composer, the texts by
// the reference drawing above, then the enlargement.
QImage referencePage(const SheetTexts &t)
{
    RecordingMaster master;
    ImageHandler handler(&master);
    handler.loadBackground(QStringLiteral("reference"));
    handler.resizeImage();
    handler.pasteBarcode(t.cell, t.cellSymbolSize, barcode_cell1_pos, kCell1Turn);
    handler.pasteBarcode(t.cell, t.cellSymbolSize, barcode_cell2_pos, kCell2Turn);
    handler.pasteBarcode(t.bottle, kBottleSymbolSize, barcode_bottle_pos, kBottleTurn);
    handler.pasteBarcode(t.bottle, kVialSymbolSize, barcode_vial1_pos, kVialTurn);
    handler.pasteBarcode(t.bottle, kVialSymbolSize, barcode_vial2_pos, kVialTurn);
    QImage sheet = handler.image();
    referenceLine(sheet, t.cell, text_cell_pos, 24);
    if (t.userInfo)
        referenceLine(sheet, *t.userInfo, text_userinfo_pos, 24);
    for (QPoint strip : {text_bot_pos, text_vial_1_pos, text_vial_2_pos})
        pasteGrey(sheet, referenceStrip(t.bottle), strip);
    return resampleGrey(sheet, kPageSize, ResampleFilter::Bicubic);
}

const SheetTexts kOrdinary[] = {
    {"DefaultsSingle", QStringLiteral("3A123001001AXXXX"), QStringLiteral("3A123001Y"), QStringLiteral("Y"),
     kSingleCellSymbolSize},
    {"DefaultsBatch", QStringLiteral("3A123001001AXXXX"), QStringLiteral("3A123001Y"), QStringLiteral("Y"),
     kBatchCellSymbolSize},
    {"DigitIdsShelf", QStringLiteral("000045671001"), QStringLiteral("00004567"), QStringLiteral("Bench 4, shelf 2"),
     kBatchCellSymbolSize},
    {"LongestPlainUserInfo", QStringLiteral("12345678100Z9"), QStringLiteral("876543210"),
     QStringLiteral("Stability run 7, 40 C / 75 %"), kSingleCellSymbolSize},
    {"AccentsNoUserInfo", QStringLiteral("ÄÖÜ12345001Éßø"), QStringLiteral("Ŝ1234567ĳ"), std::nullopt,
     kBatchCellSymbolSize},
    {"EmptyUserInfo", QStringLiteral("3A123001001AXXXX"), QStringLiteral("3A123001Y"), QString(), kSingleCellSymbolSize},
};

class OrdinaryTexts : public ::testing::TestWithParam<SheetTexts> {};

TEST_P(OrdinaryTexts, PageIsPixelIdenticalToTheReferenceDrawing)
{
    ScopedWorkDir work;
    RecordingMaster master;
    ImageHandler handler(&master);
    Mkdir(tmp_path());
    const SheetTexts &t = GetParam();
    handler.composeSheet(QStringLiteral("0000"), t.cell, t.bottle, t.userInfo, t.cellSymbolSize);
    const QImage reference = referencePage(t);
    ASSERT_EQ(handler.image().size(), reference.size());
    EXPECT_TRUE(handler.image() == reference) << "pages differ";
    for (const auto &line : master.lines())
        EXPECT_NE(line.type, QStringLiteral("w")) << line.message.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Sheets, OrdinaryTexts, ::testing::ValuesIn(kOrdinary),
                         [](const auto &info) { return std::string(info.param.name); });

// Texts that the checks accept, at their longest and widest.
QString times(const QString &piece, int n)
{
    QString text;
    for (int i = 0; i < n; ++i)
        text += piece;
    return text;
}

struct WorstCase {
    const char *name;
    QString cellId, method, op, cellUser, bottleId, bottleUser, userInfo;
    QStringList shortened; // the texts reported as shortened
};

void PrintTo(const WorstCase &c, std::ostream *os) { *os << c.name; }

const QString kStackedMarks = QStringLiteral("Z") + times(QStringLiteral("\u0301\u0316\u0302\u0317\u0303\u0318\u0304"), 4)
                              + QStringLiteral("\u0319");

const WorstCase kWorstCases[] = {
    {"WidestLatinW", times("W", 8), "WWW", "W", "WWWW", times("W", 8), "W", times("W", 30), {}},
    {"WidestLatinM", times("M", 8), "MMM", "M", "MMMM", times("M", 8), "M", times("M", 30), {}},
    {"GermanWide", QStringLiteral("GRÖẞMÜLL"), "001", "W", QStringLiteral("ÄÖÜM"), QStringLiteral("MÜLLERWW"), "M",
     QStringLiteral("Prüfmuster Übergröße, Wärme 40"), {}},
    {"Cjk", QStringLiteral("样品样品样品样品"), QStringLiteral("甲乙丙"), QStringLiteral("丁"), QStringLiteral("戊己庚辛"),
     QStringLiteral("样品样品样品样品"), QStringLiteral("甲"), times(QStringLiteral("样品测试标签"), 5), {}},
    {"Emoji", times("MW", 4), "001", "M", "WMWM", times("WM", 4), "W",
     QStringLiteral("😀😃😄😁😆😅😂🤣😊😇🙂🙃😉😌😍🥰😘😗😙😚😋😛😝😜🤪🤨🧐🤓😎🤩"), {}},
    {"ArabicIndicDigits", QStringLiteral("١٢٣٤٥٦٧٨"), QStringLiteral("٠٠١"), QStringLiteral("٩"), QStringLiteral("٤٤٤٤"),
     QStringLiteral("١٢٣٤٥٦٧٨"), QStringLiteral("٩"), times(QStringLiteral("٠١٢٣٤٥٦٧٨٩"), 3), {}},
    {"CombiningAccents", QStringLiteral("ẪẤỄǺǾŴŶẞ"), QStringLiteral("ỖỘỚ"), QStringLiteral("Ǻ"), QStringLiteral("ẪẤỄǺ"),
     QStringLiteral("ẪẤỄǺǾŴŶẞ"), QStringLiteral("Ỗ"), times(QStringLiteral("W\u0301"), 15), {}},
    // Too tall for its line at any size: drawn at full size, cut at the line's area, reported.
    {"StackedMarks", times("W", 8), "WWW", "W", "WWWW", times("W", 8), "W", kStackedMarks,
     {"User info text is shortened to fit the label!"}},
    {"MixedRightToLeft", QStringLiteral("אבגדהוזח"), QStringLiteral("٠٠١"), QStringLiteral("ש"), QStringLiteral("مرحب"),
     QStringLiteral("مرحباسلا"), QStringLiteral("م"), QStringLiteral("שלום עולם abc مرحبا ١٢٣ 456 ok"), {}},
    {"TooWideEvenAtTheFloor", times(QStringLiteral("Ǆ"), 8), QStringLiteral("ǄǄǄ"), QStringLiteral("Ǆ"),
     QStringLiteral("ǄǄǄǄ"), times(QStringLiteral("Ǆ"), 8), QStringLiteral("Ǆ"), times(QStringLiteral("‱"), 30),
     {"User info text is shortened to fit the label!", "Bottle/vial text is shortened to fit the label!"}},
};

struct Mode {
    const char *name;
    QSize cellSymbolSize;
};

void PrintTo(const Mode &m, std::ostream *os) { *os << m.name; }

const Mode kModes[] = {{"Single", kSingleCellSymbolSize}, {"Batch", kBatchCellSymbolSize}};

// The working canvas with the five symbols and no text.
QImage symbolsOnly(const QString &cell, const QString &bottle, QSize cellSymbolSize)
{
    RecordingMaster master;
    ImageHandler handler(&master);
    handler.loadBackground(QStringLiteral("symbols"));
    handler.resizeImage();
    handler.pasteBarcode(cell, cellSymbolSize, barcode_cell1_pos, kCell1Turn);
    handler.pasteBarcode(cell, cellSymbolSize, barcode_cell2_pos, kCell2Turn);
    handler.pasteBarcode(bottle, kBottleSymbolSize, barcode_bottle_pos, kBottleTurn);
    handler.pasteBarcode(bottle, kVialSymbolSize, barcode_vial1_pos, kVialTurn);
    handler.pasteBarcode(bottle, kVialSymbolSize, barcode_vial2_pos, kVialTurn);
    return handler.image();
}

// The text drawn without any limit at the given size, its line starting at start of a white
// canvas of the given size.
QImage unlimited(const QString &text, QPoint start, int pixelSize, QSize canvas)
{
    QImage img(canvas, QImage::Format_Grayscale8);
    img.fill(255);
    drawTextLine(img, text, start, pixelSize);
    return img;
}

class WorstTexts : public ::testing::TestWithParam<std::tuple<WorstCase, Mode>> {};

TEST_P(WorstTexts, TextsStayInTheirBoxesAndEverySymbolReadsBack)
{
    const auto &[c, mode] = GetParam();
    ScopedWorkDir work;
    RecordingMaster master;
    ImageHandler handler(&master);
    QImage sheet; // the working canvas as the read-back check sees it
    handler.setBeforeReadBack([&sheet](QImage &img) { sheet = img; });
    Mkdir(tmp_path());
    const QString cell = c.cellId + c.method + c.op + c.cellUser, bottle = c.bottleId + c.bottleUser;
    ASSERT_NO_THROW(handler.composeSheet(QStringLiteral("0000"), cell, bottle, c.userInfo, mode.cellSymbolSize));
    const QImage &page = handler.image();

    // Every symbol decodes, on the page, to the exact bytes of its label string.
    const QRect symbolBoxes[] = {QRect(barcode_cell1_pos, mode.cellSymbolSize), QRect(barcode_cell2_pos, mode.cellSymbolSize),
                                 QRect(barcode_bottle_pos, kBottleSymbolSize), QRect(barcode_vial1_pos, kVialSymbolSize),
                                 QRect(barcode_vial2_pos, kVialSymbolSize)};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(decodeDataMatrix(page, probe::pageRect(symbolBoxes[i])),
                  std::optional<std::string>((i < 2 ? cell : bottle).toUtf8().toStdString()))
            << "symbol " << i + 1;

    // Text ink on the page: pixels dark here but not on the same sheet without its texts. None
    // lies in a symbol's box (quiet zone included) or within 2 mm (24 px at 300 dpi) of the edge.
    const QImage bare = symbolsOnly(cell, bottle, mode.cellSymbolSize);
    const QImage barePage = resampleGrey(bare, kPageSize, ResampleFilter::Bicubic);
    const QRect clearOfEdges = QRect(QPoint(0, 0), kPageSize).adjusted(24, 24, -24, -24);
    int textInk = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            if (page.constScanLine(y)[x] >= probe::kInk || barePage.constScanLine(y)[x] < probe::kInk)
                continue;
            ++textInk;
            const QPoint p(x, y);
            ASSERT_TRUE(clearOfEdges.contains(p)) << "text ink at " << x << "," << y;
            for (const QRect &box : symbolBoxes)
                ASSERT_FALSE(probe::pageRect(box).contains(p)) << "text ink in a symbol at " << x << "," << y;
        }
    EXPECT_GT(textInk, 1000);

    // Each line as drawn is the same text drawn without limit at its fitted size, cut at its area;
    // it is whole unless reported as shortened.
    struct Line {
        QString text;
        QPoint start;
        const char *report;
    } lines[] = {{cell, text_cell_pos, "Cell text is shortened to fit the label!"},
                 {c.userInfo, text_userinfo_pos, "User info text is shortened to fit the label!"}};
    for (const Line &line : lines) {
        const TextBox box = sheetLine(line.start, kWorkingSize).box;
        const TextFit fit = fitText(line.text, box, 24);
        EXPECT_LE(fit.pixelSize, 24);
        EXPECT_GE(fit.pixelSize, kTextFloorPixelSize);
        QImage expected = bare;
        drawTextLine(expected, line.text, line.start, fit.pixelSize);
        EXPECT_TRUE(sheet.copy(box.area) == expected.copy(box.area)) << line.text.toStdString();
        const QRect ink = probe::anyInk(unlimited(line.text, line.start + QPoint(100, 100), fit.pixelSize, QSize(900, 800)))
                              .translated(-100, -100);
        EXPECT_EQ(box.area.contains(ink), !c.shortened.contains(QLatin1String(line.report)))
            << line.text.toStdString() << " at " << fit.pixelSize << " px";
    }

    // Each vertical strip is the bottle string drawn at its fitted size on a strip without an end,
    // and that text ends inside the strip unless reported as shortened.
    const TextFit stripFit = fitText(bottle, {QPoint(0, 0), QRect(0, 0, kVerticalStripWidth, kVerticalStripHeight), Qt::RightEdge}, kVerticalStripPixelSize);
    EXPECT_GE(stripFit.pixelSize, kTextFloorPixelSize);
    const QImage endless = unlimited(bottle, QPoint(0, 0), stripFit.pixelSize, QSize(400, 20));
    const bool whole = probe::anyInk(endless).right() < 85;
    EXPECT_EQ(whole, !c.shortened.contains(QLatin1String("Bottle/vial text is shortened to fit the label!")));
    for (QPoint pos : {text_bot_pos, text_vial_1_pos, text_vial_2_pos}) {
        const QImage strip = turnGrey(sheet.copy(QRect(pos, QSize(kVerticalStripHeight, kVerticalStripWidth))), -90);
        EXPECT_TRUE(strip == endless.copy(0, 0, kVerticalStripWidth, kVerticalStripHeight)) << "strip at " << pos.x() << "," << pos.y();
    }

    QStringList warnings;
    for (const auto &line : master.lines())
        if (line.type == QLatin1String("w"))
            warnings << line.message;
    EXPECT_EQ(warnings, c.shortened);
}

INSTANTIATE_TEST_SUITE_P(Sheets, WorstTexts, ::testing::Combine(::testing::ValuesIn(kWorstCases), ::testing::ValuesIn(kModes)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
                         });

// A label line is one line: a line break (CR LF, CR, LF) or a tab in a value is drawn as one space,
// and the searchable text layer holds exactly what is drawn.
TEST(LineBreaksAndTabs, AreDrawnAsSpacesAndTheTextLayerHoldsTheSame)
{
    ScopedWorkDir work;
    RecordingMaster master;
    Mkdir(tmp_path());
    const auto page = [&](const QString &bottle, const QString &userInfo) {
        ImageHandler handler(&master);
        handler.composeSheet(QStringLiteral("0000"), QStringLiteral("3A123001001AXXXX"), bottle, userInfo,
                             kSingleCellSymbolSize);
        return handler.image();
    };
    // The user information is in no symbol, so its pages compare whole.
    const QString userInfo = QStringLiteral("Rack 4\r\nshelf\t2\nbox\r7");
    const QImage drawn = page(QStringLiteral("3A123001Y"), userInfo);
    ASSERT_FALSE(drawn.isNull());
    EXPECT_TRUE(drawn == page(QStringLiteral("3A123001Y"), QStringLiteral("Rack 4 shelf 2 box 7"))) << "pages differ";
    // The bottle string is in its symbols as it is; its vertical text shows the tab as a space.
    const QString bottle = QStringLiteral("3A123001\t");

    QStringList layer;
    for (const PdfTextRun &run : sheetTextLayer({QStringLiteral("3A123001001AXXXX"), bottle, userInfo}).runs)
        layer << run.text;
    EXPECT_EQ(layer, (QStringList{"3A123001001AXXXX", "Rack 4 shelf 2 box 7", "3A123001 "}));
}

// The worst cases mean something only where the fallback fonts draw real glyphs.
TEST(WorstTexts, CjkAndEmojiAreDrawnFromFontsThatHaveThem)
{
    for (const QString &text : {QStringLiteral("样品"), QStringLiteral("😀"), QStringLiteral("١٢٣"), QStringLiteral("Ǆ‱")}) {
        QTextLayout layout(text, FontLocator::labelFont(24));
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        for (const QGlyphRun &run : layout.glyphRuns())
            for (quint32 glyph : run.glyphIndexes())
                EXPECT_NE(glyph, 0u) << text.toStdString() << " in " << run.rawFont().familyName().toStdString();
    }
}

} // namespace
