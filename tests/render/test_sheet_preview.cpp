// Sheets composed in memory for the preview: the same pixels as the pages the composer saves in
// Single Mode and in a batch, symbols read back one by one, and not a file written.
#include "render/SheetPreview.h"

#include "PageProbe.h"
#include "render/ImageHandler.h"
#include "render/barcodeImage.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstring>

namespace {

std::string differenceOf(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.format() != b.format())
        return "sizes or formats differ";
    for (int row = 0; row < a.height(); ++row)
        if (std::memcmp(a.constScanLine(row), b.constScanLine(row), size_t(a.width())) != 0)
            return "row " + std::to_string(row) + " differs";
    return {};
}

// The symbol in memory is the one that goes through the symbol file, pixel for pixel.
TEST(SheetPreview, SymbolsMadeInMemoryEqualThoseOfTheSymbolFile)
{
    ScopedWorkDir work(false);
    barcode renderer;
    for (const QString &text : {QStringLiteral("3A123001001AXXXX"), QStringLiteral("3A123001Y"), QStringLiteral("试剂样本"),
                               QStringLiteral("😀 emoji"), QString(300, QLatin1Char('7'))}) {
        renderer.drawBarcode(text);
        EXPECT_EQ(differenceOf(dataMatrixSymbol(text), renderer.img), "") << text.toStdString();
    }
    EXPECT_THROW(dataMatrixSymbol(QString()), std::runtime_error);
}

struct Case {
    const char *name;
    LabelSheet sheet;
    QSize cellSymbolSize;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class PreviewEqualsComposer : public ::testing::TestWithParam<Case> {};

// The Single Mode page the composer saves, for sheets of every kind: Latin, CJK and emoji, a
// text too long for its line, no user information line.
TEST_P(PreviewEqualsComposer, PixelForPixelWithoutWritingAFile)
{
    const Case &c = GetParam();
    ScopedWorkDir work;
    RecordingMaster master;
    ImageHandler composer(&master);
    Mkdir(tmp_path());
    composer.composeSheet(QStringLiteral("SingleMode"), c.sheet.cellInfo, c.sheet.bottleInfo, c.sheet.userInfo,
                          c.cellSymbolSize);
    const QImage saved(QDir(tmp_path()).filePath("IMG_SingleMode.png"));
    Rmdir(tmp_path());

    const QStringList before = entriesOf(work.path());
    SheetPreviewer previewer;
    const SheetPreview preview = previewer.compose(c.sheet, c.cellSymbolSize);
    EXPECT_EQ(entriesOf(work.path()), before) << "no file written, no symbol file";
    ASSERT_TRUE(preview.failure.isEmpty()) << preview.failure.toStdString();
    EXPECT_EQ(differenceOf(preview.page, saved.convertToFormat(QImage::Format_Grayscale8)), "");
    ASSERT_EQ(preview.symbols.size(), 5);
    EXPECT_TRUE(preview.symbolsReadBack());
    EXPECT_EQ(preview.symbols[3].name, "first vial symbol");
    EXPECT_EQ(preview.symbols[3].verdict(), "\u2713");
    // What was shortened is told, as the composer's warning lines tell it.
    EXPECT_EQ(preview.shortened.isEmpty(), master.messages().isEmpty()) << master.messages().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Sheets, PreviewEqualsComposer,
    ::testing::Values(
        Case{"Defaults", {"3A123001001AXXXX", "3A123001Y", QStringLiteral("Y")}, kSingleCellSymbolSize},
        Case{"CjkAndEmoji", {"样本123试剂", "瓶子0001Y", QStringLiteral("Plate 7 样本 😀")}, kSingleCellSymbolSize},
        Case{"ShortenedUserInfo", {"3A123001001AXXXX", "3A123001Y", QStringLiteral("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW")},
             kSingleCellSymbolSize},
        Case{"BatchSizeWithoutUserInfo", {"3A123001001A", "3A123001", std::nullopt}, kBatchCellSymbolSize}),
    [](const auto &info) { return info.param.name; });

// A batch's pages are enlarged by redrawing only what changed; the preview of a row is the
// same page.
TEST(SheetPreview, RowsArePagesOfTheBatch)
{
    ScopedWorkDir work;
    RecordingMaster master;
    master.setFlag(true);
    ImageHandler composer(&master);
    QList<probe::RowTexts> rows = {probe::numberedRow(0), probe::numberedRow(1), probe::numberedRow(2)};
    rows[1].userInfo.reset();
    const QVector<LabelSheet> sheets = probe::labelSheets(rows);
    struct : PageLoopListener {
        void pageWritten(int, int) override {}
    } listener;
    ASSERT_TRUE(composer.generate_Image(sheets, listener));
    SheetPreviewer previewer;
    for (int i = 0; i < sheets.size(); ++i) {
        const QImage page(QDir(tmp_path()).filePath(QStringLiteral("IMG_%1.png").arg(i, 4, 10, QLatin1Char('0'))));
        EXPECT_EQ(differenceOf(previewer.compose(sheets[i], kBatchCellSymbolSize).page,
                               page.convertToFormat(QImage::Format_Grayscale8)),
                  "")
            << "row " << i;
    }
}

// Symbols too dense for their box do not read back, and the preview says which.
TEST(SheetPreview, SymbolsThatDoNotReadBackAreNamedWithTheReason)
{
    ScopedWorkDir work;
    SheetPreviewer previewer;
    const QString dense(1000, QLatin1Char('8'));
    const SheetPreview preview = previewer.compose({dense, "3A123001Y", std::nullopt}, kSingleCellSymbolSize);
    ASSERT_EQ(preview.page.size(), kPageSize);
    ASSERT_EQ(preview.symbols.size(), 5);
    for (int i : {0, 1}) {
        EXPECT_FALSE(preview.symbols[i].readsBack());
        const QString verdict = preview.symbols[i].verdict();
        EXPECT_TRUE(verdict == "no symbol found" || verdict.startsWith("reads \"")) << verdict.toStdString();
    }
    for (int i : {2, 3, 4})
        EXPECT_TRUE(preview.symbols[i].readsBack()) << preview.symbols[i].name.toStdString();
    EXPECT_FALSE(preview.symbolsReadBack());
    EXPECT_TRUE(preview.shortened.contains("cell text"));

    const SymbolReading wrong{QStringLiteral("bottle symbol"), "3A123001Y", QByteArray("3A12")};
    EXPECT_EQ(wrong.verdict(), "reads \"3A12\" instead");
}

TEST(SheetPreview, AMissingTemplateOrARefusedTextIsAFailureNotAPage)
{
    ScopedWorkDir work(false);
    SheetPreviewer previewer;
    const SheetPreview missing = previewer.compose({"3A123001001AXXXX", "3A123001Y", std::nullopt}, kSingleCellSymbolSize);
    EXPECT_TRUE(missing.page.isNull());
    EXPECT_TRUE(missing.failure.contains("background.png")) << missing.failure.toStdString();

    probe::writePlainTemplate();
    const SheetPreview refused = previewer.compose({QString(), "3A123001Y", std::nullopt}, kSingleCellSymbolSize);
    EXPECT_TRUE(refused.page.isNull());
    EXPECT_TRUE(refused.failure.contains("empty text")) << refused.failure.toStdString();
    EXPECT_TRUE(entriesOf(work.path()) == QStringList{"background.png"});
}

} // namespace
