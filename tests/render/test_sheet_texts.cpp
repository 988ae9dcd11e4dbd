// The texts of whole label sheets: ordinary texts exactly as they have always been drawn.
#include "render/FontLocator.h"
#include "render/GreyImage.h"
#include "render/ImageHandler.h"
#include "render/Resampler.h"

#include "PageProbe.h"
#include "support/TestSupport.h"

#include <QFontMetricsF>
#include <QPainter>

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
    QImage strip(85, 20, QImage::Format_Grayscale8);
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
    handler.pasteBarcode(t.cell, t.cellSymbolSize, barcode_cell1_pos, 180);
    handler.pasteBarcode(t.cell, t.cellSymbolSize, barcode_cell2_pos, -90);
    handler.pasteBarcode(t.bottle, QSize(113, 113), barcode_bottle_pos, 0);
    handler.pasteBarcode(t.bottle, QSize(108, 108), barcode_vial1_pos, -45);
    handler.pasteBarcode(t.bottle, QSize(108, 108), barcode_vial2_pos, -45);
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

} // namespace
