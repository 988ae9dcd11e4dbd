// The label sheet sequence: one composed page, its symbols, texts, template and file.
#include "render/ImageHandler.h"
#include "render/FontLocator.h"

#include "PageProbe.h"
#include "support/TestSupport.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QFontMetricsF>

#include <gtest/gtest.h>

namespace {

using probe::SymbolPlacement;

struct LabelTexts {
    const char *name;
    QString cell, bottle;
};

void PrintTo(const LabelTexts &t, std::ostream *os) { *os << t.name; }

const LabelTexts kLabels[] = {
    {"Defaults", QStringLiteral("3A123001001AXXXX"), QStringLiteral("3A123001Y")},
    {"ShortestBatchStrings", QStringLiteral("3A1230010014"), QStringLiteral("3A123001")},
    {"NonAsciiLetters", QStringLiteral("ÄÖÜ12345001Éßø"), QStringLiteral("Ŝ1234567ĳ")},
};

// The five symbols as the sequence places them on the working canvas.
QList<SymbolPlacement> placements(QSize cellSize, int cellSource, int bottleSource)
{
    return {{barcode_cell1_pos, cellSize.width(), 180, cellSource},
            {barcode_cell2_pos, cellSize.width(), -90, cellSource},
            {barcode_bottle_pos, 113, 0, bottleSource},
            {barcode_vial1_pos, 108, -45, bottleSource},
            {barcode_vial2_pos, 108, -45, bottleSource}};
}

int symbolSide(const QString &text)
{
    barcode renderer;
    renderer.drawBarcode(text);
    renderer.removeImage();
    return renderer.img.width();
}

class ComposedPage : public ::testing::TestWithParam<LabelTexts> {};

TEST_P(ComposedPage, EverySymbolDecodesToItsLabelString)
{
    ScopedWorkDir work;
    RecordingMaster master;
    ImageHandler handler(&master);
    Mkdir(tmp_path());
    const LabelTexts &t = GetParam();
    handler.composeSheet(QStringLiteral("0000"), t.cell, t.bottle, QStringLiteral("Batch 7"), kBatchCellSymbolSize);
    const QImage page(work.file("tmp/IMG_0000.png"));
    ASSERT_EQ(page.size(), kPageSize);
    const QList<SymbolPlacement> symbols = placements(kBatchCellSymbolSize, 0, 0);
    for (int i = 0; i < symbols.size(); ++i) {
        const std::string expected = (i < 2 ? t.cell : t.bottle).toUtf8().toStdString();
        EXPECT_EQ(decodeDataMatrix(page, symbols[i].pageBox()), std::optional<std::string>(expected))
            << "symbol " << i + 1;
    }
    EXPECT_FALSE(QFileInfo::exists(work.file("dmtx.png")));
}

INSTANTIATE_TEST_SUITE_P(Labels, ComposedPage, ::testing::ValuesIn(kLabels),
                         [](const auto &info) { return std::string(info.param.name); });

struct ModeCase {
    const char *name;
    QString pageName;
    QSize cellSize;
};

void PrintTo(const ModeCase &c, std::ostream *os) { *os << c.name; }

class SymbolGeometry : public ::testing::TestWithParam<ModeCase> {};

// On a white template: each symbol's ink fills its box as the turn and scale predict, and the
// solid L of the finder pattern lies along the turned left and bottom edges.
TEST_P(SymbolGeometry, SymbolsStandInTheirBoxesTurnedAsTheLayoutSays)
{
    ScopedWorkDir work;
    probe::writePlainTemplate();
    const QString cell = QStringLiteral("3A123001001AXXXX"), bottle = QStringLiteral("3A123001Y");
    RecordingMaster master;
    ImageHandler handler(&master);
    Mkdir(tmp_path());
    handler.composeSheet(GetParam().pageName, cell, bottle, std::nullopt, GetParam().cellSize);
    const QImage &page = handler.image();
    const int m = 10, half = 5 / 2; // libdmtx: 10-pixel margin, 5-pixel modules
    for (const SymbolPlacement &at : placements(GetParam().cellSize, symbolSide(cell), symbolSide(bottle))) {
        SCOPED_TRACE("symbol at " + std::to_string(at.pos.x()) + "," + std::to_string(at.pos.y()));
        const double lo = m + half, hi = at.source - m - half;
        // Corners of the dark modules; the top-right module of a symbol is light, so its two
        // dark neighbours stand in for that corner.
        const double far = at.source - m;
        QRectF expected;
        for (QPointF corner : {QPointF(m, m), QPointF(far - 5, m), QPointF(far, m + 5), QPointF(m, far),
                               QPointF(far, far)})
            expected |= QRectF(at.toPage(corner), QSizeF(0.01, 0.01));
        // Six working pixels round the box: enough to see any spill of the enlargement, and clear
        // of the bottle text strip seven pixels right of the bottle symbol.
        const QRect ink = probe::inkBox(page, at.pageBox().adjusted(-24, -24, 24, 24));
        EXPECT_TRUE(at.pageBox().contains(ink));
        EXPECT_NEAR(ink.left(), expected.left(), 6);
        EXPECT_NEAR(ink.right() + 1, expected.right(), 6);
        EXPECT_NEAR(ink.top(), expected.top(), 6);
        EXPECT_NEAR(ink.bottom() + 1, expected.bottom(), 6);
        EXPECT_GT(probe::inkAlong(page, at, {lo, lo}, {lo, hi}), 0.95) << "left edge solid";
        EXPECT_GT(probe::inkAlong(page, at, {lo, hi}, {hi, hi}), 0.95) << "bottom edge solid";
        EXPECT_NEAR(probe::inkAlong(page, at, {lo, lo}, {hi, lo}), 0.5, 0.2) << "top edge alternates";
        EXPECT_NEAR(probe::inkAlong(page, at, {hi, lo}, {hi, hi}), 0.5, 0.2) << "right edge alternates";
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, SymbolGeometry,
                         ::testing::Values(ModeCase{"Batch", QStringLiteral("0000"), kBatchCellSymbolSize},
                                           ModeCase{"Single", QStringLiteral("SingleMode"), kSingleCellSymbolSize}),
                         [](const auto &info) { return std::string(info.param.name); });

// Working-canvas boxes where text may show: the line's advance and height from its start.
QRect lineBox(const QString &text, QPoint start)
{
    const QFontMetricsF metrics(FontLocator::labelFont(24));
    return QRect(start, QSize(int(metrics.horizontalAdvance(text)) + 2, int(metrics.height()) + 1));
}

struct UserInfoCase {
    const char *name;
    std::optional<QString> text;
};

void PrintTo(const UserInfoCase &c, std::ostream *os) { *os << c.name; }

class PageTexts : public ::testing::TestWithParam<UserInfoCase> {};

TEST_P(PageTexts, TextsStandInTheirPlacesAndNothingElseIsDrawn)
{
    ScopedWorkDir work;
    probe::writePlainTemplate();
    const QString cell = QStringLiteral("3A123001001AXXXX"), bottle = QStringLiteral("3A123001Y");
    RecordingMaster master;
    ImageHandler handler(&master);
    Mkdir(tmp_path());
    handler.composeSheet(QStringLiteral("0000"), cell, bottle, GetParam().text, kBatchCellSymbolSize);
    const QImage &page = handler.image();
    const QFontMetricsF metrics(FontLocator::labelFont(24));

    QList<QRect> drawn; // page boxes of everything drawn
    for (const SymbolPlacement &at : placements(kBatchCellSymbolSize, 100, 90))
        drawn << at.pageBox();
    for (QPoint strip : {text_bot_pos, text_vial_1_pos, text_vial_2_pos}) {
        const QRect box = probe::pageRect(QRect(strip, QSize(20, 85)));
        EXPECT_GT(probe::inkCount(page, box), 500) << "strip at " << strip.x() << "," << strip.y();
        drawn << box;
    }
    const QRect cellBox = probe::pageRect(lineBox(cell, text_cell_pos));
    const QRect cellInk = probe::inkBox(page, cellBox.adjusted(-40, -40, 40, 40));
    EXPECT_NEAR(cellInk.left(), text_cell_pos.x() * 4 + 6, 7);
    EXPECT_NEAR(cellInk.bottom() + 1, (text_cell_pos.y() + metrics.ascent()) * 4, 5) << "baseline";
    EXPECT_NEAR(cellInk.top(), (text_cell_pos.y() + metrics.ascent() - metrics.capHeight()) * 4, 6);
    drawn << cellBox;

    const QRect userBox = probe::pageRect(lineBox(GetParam().text.value_or(QString()), text_userinfo_pos));
    const int userInk = probe::inkCount(page, probe::pageRect(QRect(text_userinfo_pos, QSize(400, 30))));
    if (GetParam().text.value_or(QString()).isEmpty()) {
        EXPECT_EQ(userInk, 0);
    } else {
        EXPECT_GT(userInk, 500);
        EXPECT_NEAR(probe::inkBox(page, userBox.adjusted(-40, -40, 40, 40)).left(), text_userinfo_pos.x() * 4 + 6, 7);
        drawn << userBox;
    }

    // Outside those boxes the white template is untouched.
    QImage rest = page;
    for (const QRect &box : drawn)
        probe::whiten(rest, box.adjusted(-8, -8, 8, 8));
    EXPECT_EQ(probe::inkCount(rest, rest.rect()), 0);
}

INSTANTIATE_TEST_SUITE_P(UserInfo, PageTexts,
                         ::testing::Values(UserInfoCase{"Present", QStringLiteral("Batch 7 shelf 3")},
                                           UserInfoCase{"Absent", std::nullopt},
                                           UserInfoCase{"Empty", QString()}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

struct PageFileCase {
    const char *name;
    QString pageName;
    QSize cellSize;
    const char *file;
};

void PrintTo(const PageFileCase &c, std::ostream *os) { *os << c.name; }

class PageFile : public ::testing::TestWithParam<PageFileCase> {};

TEST_P(PageFile, PageIsA4xGreyPngNamedAfterThePageInTheTemporaryFolder)
{
    ScopedWorkDir work;
    RecordingMaster master;
    ImageHandler handler(&master);
    Mkdir(tmp_path());
    handler.composeSheet(GetParam().pageName, QStringLiteral("3A123001001AXXXX"), QStringLiteral("3A123001Y"),
                         QStringLiteral("info"), GetParam().cellSize);
    EXPECT_EQ(handler.pageName(), GetParam().pageName);
    QStringList files;
    for (QDirIterator it(work.file("tmp"), QDir::AllEntries | QDir::NoDotAndDotDot); it.hasNext();)
        files << QFileInfo(it.next()).fileName();
    EXPECT_EQ(files, QStringList{QString::fromLatin1(GetParam().file)});
    const probe::PngHeader header = probe::readPngHeader(work.file("tmp/" + QString::fromLatin1(GetParam().file)));
    EXPECT_EQ(std::tie(header.width, header.height, header.bitDepth, header.colourType),
              std::make_tuple(2760, 2000, 8, 0));
    const QImage onDisk(work.file("tmp/" + QString::fromLatin1(GetParam().file)));
    EXPECT_EQ(onDisk.convertToFormat(QImage::Format_Grayscale8), handler.image());
    EXPECT_EQ(handler.image().format(), QImage::Format_Grayscale8);
}

INSTANTIATE_TEST_SUITE_P(Modes, PageFile,
                         ::testing::Values(PageFileCase{"Batch", QStringLiteral("0000"), kBatchCellSymbolSize, "IMG_0000.png"},
                                           PageFileCase{"Single", QStringLiteral("SingleMode"), kSingleCellSymbolSize,
                                                        "IMG_SingleMode.png"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Template, SymbolsAndStripsCoverTheTemplateWithoutMask)
{
    ScopedWorkDir work;
    probe::writePlainTemplate(0);
    RecordingMaster master;
    ImageHandler handler(&master);
    Mkdir(tmp_path());
    handler.composeSheet(QStringLiteral("0000"), QStringLiteral("3A123001001AXXXX"), QStringLiteral("3A123001Y"),
                         std::nullopt, kBatchCellSymbolSize);
    const QImage &page = handler.image();
    // Inside each box the margin ring and the corners are white; just outside, the black template.
    for (const SymbolPlacement &at : placements(kBatchCellSymbolSize, 100, 90)) {
        const QRect box = at.pageBox();
        for (QPoint p : {box.topLeft() + QPoint(8, 8), box.bottomRight() - QPoint(8, 8),
                         QPoint(box.left() + 8, box.bottom() - 8), QPoint(box.right() - 8, box.top() + 8)})
            EXPECT_EQ(page.pixelColor(p).value(), 255) << p.x() << "," << p.y();
        EXPECT_EQ(page.pixelColor(box.left() - 8, box.center().y()).value(), 0);
    }
}

TEST(Template, TransparencyIsDroppedKeepingTheStoredColourInBt601Grey)
{
    ScopedWorkDir work;
    QImage colourTemplate(690, 500, QImage::Format_ARGB32);
    colourTemplate.fill(qRgba(0, 0, 0, 0)); // transparent, stored as black
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            colourTemplate.setPixel(x, y, qRgba(0, 0, 255, 0)); // transparent blue
    ASSERT_TRUE(colourTemplate.save(QStringLiteral("background.png")));
    RecordingMaster master;
    ImageHandler handler(&master);
    EXPECT_EQ(handler.image().pixelColor(50, 50).value(), 29);
    EXPECT_EQ(handler.image().pixelColor(400, 300).value(), 0);
    EXPECT_EQ(handler.image().format(), QImage::Format_Grayscale8);
}

TEST(Template, AnyTemplateSizeIsScaledToTheWorkingCanvas)
{
    ScopedWorkDir work;
    probe::writePlainTemplate(90, QSize(1380, 700));
    RecordingMaster master;
    ImageHandler handler(&master, QStringLiteral("first"));
    EXPECT_EQ(handler.pageName(), QStringLiteral("first"));
    handler.resizeImage();
    EXPECT_EQ(handler.image().size(), kWorkingSize);
    EXPECT_EQ(probe::inkCount(handler.image(), handler.image().rect()), 690 * 500);
    // A new sheet starts from the template again, whatever the last one held.
    handler.loadBackground(QStringLiteral("0001"));
    EXPECT_EQ(handler.image().size(), QSize(1380, 700));
    EXPECT_EQ(handler.pageName(), QStringLiteral("0001"));
}

TEST(Template, EverySheetReadsTheTemplateAsItIsNow)
{
    ScopedWorkDir work;
    RecordingMaster master;
    probe::writePlainTemplate(255);
    ImageHandler handler(&master);
    for (int level : {0, 255, 17}) { // rewritten at once, same size: only the content differs
        probe::writePlainTemplate(level);
        handler.loadBackground(QStringLiteral("0000"));
        EXPECT_EQ(handler.image().pixelColor(345, 250).value(), level);
    }
}

TEST(Template, MissingTemplateIsAnErrorNamingIt)
{
    ScopedWorkDir work(false);
    RecordingMaster master;
    EXPECT_THROW(ImageHandler(&master, QString(), QStringLiteral("nowhere.png")), std::runtime_error);
    probe::writePlainTemplate();
    ImageHandler handler(&master);
    QFile::remove(QStringLiteral("background.png"));
    try {
        handler.loadBackground(QStringLiteral("0000"));
        FAIL() << "loaded a missing template";
    } catch (const std::runtime_error &e) {
        EXPECT_NE(std::string(e.what()).find("background.png"), std::string::npos) << e.what();
    }
}

TEST(Folders, TemporaryFolderIsDotSeparatorTmp)
{
    EXPECT_EQ(tmp_path(), QStringLiteral(".") + QDir::separator() + QStringLiteral("tmp"));
}

TEST(Folders, MkdirMakesAnEmptyFolderAndRmdirRemovesATree)
{
    ScopedWorkDir work(false);
    Mkdir(QStringLiteral("a/b/c")); // missing parents are made
    ASSERT_TRUE(QFileInfo(QStringLiteral("a/b/c")).isDir());
    QFile(QStringLiteral("a/b/c/old.png")).open(QIODevice::WriteOnly);
    QDir().mkdir(QStringLiteral("a/b/c/sub"));
    Mkdir(QStringLiteral("a/b/c")); // emptied
    EXPECT_TRUE(QDir(QStringLiteral("a/b/c")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    Rmdir(QStringLiteral("a/b"));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("a/b")));
    EXPECT_TRUE(QFileInfo(QStringLiteral("a")).isDir());
    Rmdir(QStringLiteral("a/b")); // missing: nothing happens
    QFile(QStringLiteral("plain")).open(QIODevice::WriteOnly);
    Rmdir(QStringLiteral("plain")); // a file is no folder: left alone
    EXPECT_TRUE(QFileInfo(QStringLiteral("plain")).isFile());
    EXPECT_THROW(Mkdir(QStringLiteral("plain")), std::runtime_error);
    EXPECT_THROW(Mkdir(QStringLiteral("plain/sub")), std::runtime_error);
}

} // namespace
