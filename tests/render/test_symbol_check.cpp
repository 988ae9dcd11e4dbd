// The read-back check: every symbol of a composed sheet decoded in its own box before the page is
// saved. Planted faults are caught and named; sound sheets pass, also on several threads at once.
#include "raster/GreyImage.h"
#include "render/ImageHandler.h"
#include "render/LabelText.h"
#include "raster/Resampler.h"
#include "render/SymbolCheck.h"

#include "PageProbe.h"
#include "support/TestSupport.h"

#include <QDirIterator>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// The expected messages in kFaults spell out the bottle text, so a change here has to be made
// there too. The first cell text starts with the same eight characters as the bottle text, but the
// two symbols differ.
const QString kCell = QStringLiteral("3A123001001AXXXX");
const QString kBottle = QStringLiteral("3A123001Y");

// Boxes are in working-canvas coordinates, the scale of the image handed to the setBeforeReadBack
// hook, not those of the enlarged page.
const QRect kVial1Box(barcode_vial1_pos, kVialSymbolSize);
const QRect kVial2Box(barcode_vial2_pos, kVialSymbolSize);
const QRect kBottleBox(barcode_bottle_pos, kBottleSymbolSize);

// QRect::bottom() is the last row inside the box, hence <=. One byte is written per pixel and
// nothing is clipped, so the sheet must be 8-bit grey and the box must lie wholly within it.
void fill(QImage &sheet, const QRect &box, int level)
{
    for (int y = box.top(); y <= box.bottom(); ++y)
        std::fill_n(sheet.scanLine(y) + box.left(), box.width(), uchar(level));
}

// The symbol of text as the composer pastes it unturned into a box of the given side.
QImage symbolOf(const QString &text, int side)
{
    barcode renderer;
    renderer.drawBarcode(text);
    // The picture is taken from img after this call, so removeImage has to leave img intact.
    renderer.removeImage();
    return resampleGrey(renderer.img, QSize(side, side), ResampleFilter::Lanczos3);
}

// Lists plain files only, without descending into subfolders. A folder that does not exist gives
// an empty list, just like an empty one.
QStringList folderEntries(const QString &folder)
{
    QStringList names;
    for (QDirIterator it(folder, QDir::Files); it.hasNext();)
        names << QFileInfo(it.next()).fileName();
    // QDirIterator promises no order, so the names are sorted before they are compared with a
    // fixed list.
    names.sort();
    return names;
}

// plant alters the composed sheet just before the read-back. message is compared whole,
// punctuation included, and name becomes part of the test name, so it must be unique and made of
// letters and digits.
struct PlantedFault {
    const char *name;
    std::function<void(QImage &)> plant;
    const char *message;
};

void PrintTo(const PlantedFault &f, std::ostream *os) { *os << f.name; }

const PlantedFault kFaults[] = {
    {"BarAcrossTheSecondVial", [](QImage &s) { fill(s, QRect(545, 405, 70, 24), 0); },
     "Second vial symbol does not read back!"},
    {"FirstCellWhitened", [](QImage &s) { fill(s, QRect(barcode_cell1_pos, kSingleCellSymbolSize), 255); },
     "First cell symbol does not read back!"},
    {"BothVialsWhitened",
     [](QImage &s) {
         // Two symbols are spoiled to show that the check goes on after the first failure and
         // joins both into one message, with a single exclamation mark at the end.
         fill(s, kVial1Box, 255);
         fill(s, kVial2Box, 255);
     },
     "First vial symbol does not read back; second vial symbol does not read back!"},
    {"AnotherLabelInTheBottleBox", [](QImage &s) { pasteGrey(s, symbolOf(QStringLiteral("3A123001Z"), 113), kBottleBox.topLeft()); },
     "Bottle symbol reads back as \"3A123001Z\", not \"3A123001Y\"!"},
    // What earlier versions did with a long user-information text: drawn across the second vial.
    {"UnboundedUserInfoAcrossTheSecondVial",
     [](QImage &s) { drawTextLine(s, QString(30, QLatin1Char('W')), text_userinfo_pos, 24); },
     "Second vial symbol does not read back!"},
};

class ReadBackFault : public ::testing::TestWithParam<PlantedFault> {};

TEST_P(ReadBackFault, SheetIsRefusedNamingTheSymbolAndNoPageIsSaved)
{
    ScopedWorkDir work;
    RecordingMaster master;
    ImageHandler handler(&master);
    ASSERT_TRUE(handler.readBackCheck()) << "on unless switched off";
    handler.setBeforeReadBack(GetParam().plant);
    Mkdir(tmp_path());
    try {
        handler.composeSheet(QStringLiteral("SingleMode"), kCell, kBottle, QStringLiteral("Y"), kSingleCellSymbolSize);
        // FAIL() records the failure and returns from the test rather than throwing, so the
        // handler below never sees it.
        FAIL() << "the sheet was saved";
    } catch (const SymbolReadBackError &e) {
        EXPECT_STREQ(e.what(), GetParam().message);
    }
    EXPECT_EQ(folderEntries(work.file("tmp")), QStringList());
    // The refusal reaches the caller only as the exception; no line goes to the master.
    EXPECT_TRUE(master.lines().isEmpty());
}

// The same faults with the check off: the page is saved, which ties the refusals above to the
// check and not to the composing.
TEST_P(ReadBackFault, SwitchedOffTheSheetIsSavedUnread)
{
    ScopedWorkDir work;
    RecordingMaster master;
    ImageHandler handler(&master);
    handler.setReadBackCheck(false);
    handler.setBeforeReadBack(GetParam().plant);
    Mkdir(tmp_path());
    EXPECT_NO_THROW(handler.composeSheet(QStringLiteral("SingleMode"), kCell, kBottle, QStringLiteral("Y"),
                                         kSingleCellSymbolSize));
    EXPECT_EQ(folderEntries(work.file("tmp")), QStringList{"IMG_SingleMode.png"});
}

INSTANTIATE_TEST_SUITE_P(Faults, ReadBackFault, ::testing::ValuesIn(kFaults),
                         [](const auto &info) { return std::string(info.param.name); });

// In the page loop the error names the sheet's label; the pages before it are written.
TEST(ReadBack, BatchPageErrorNamesTheRowAfterTheEarlierPages)
{
    struct Listener : PageLoopListener {
        int pages = 0;
        void pageWritten(int, int) override { ++pages; }
    } listener;
    ScopedWorkDir work;
    RecordingMaster master;
    master.setFlag(true);
    ImageHandler handler(&master);
    int sheet = 0;
    // The hook runs once per sheet. The counter is compared before it is raised, so sheets 0 and 1
    // pass and the third, index 2, loses its second vial symbol.
    handler.setBeforeReadBack([&sheet](QImage &s) {
        if (sheet++ == 2)
            fill(s, kVial2Box, 255);
    });
    QVector<LabelSheet> sheets;
    // Labels start at 3, so index 2 is "Row 5"; a message built from the index would not match.
    for (int row = 0; row < 4; ++row)
        sheets.append({kCell, kBottle, QStringLiteral("Y"), QStringLiteral("Row %1").arg(row + 3)});
    try {
        handler.generate_Image(sheets, listener);
        FAIL() << "the run ended normally";
    } catch (const SymbolReadBackError &e) {
        EXPECT_STREQ(e.what(), "Row 5, second vial symbol does not read back!");
    }
    // The error ends the loop at index 2: pages 0 and 1 stay on disk, and the intact fourth sheet
    // is never written.
    EXPECT_EQ(listener.pages, 2);
    EXPECT_EQ(folderEntries(work.file("tmp")), (QStringList{"IMG_0000.png", "IMG_0001.png"}));
    EXPECT_EQ(master.messages(), QStringList{" Start to generate barcode image!"});
}

// Decoding has no shared state: the same sheets read on four threads at once give the same answers.
TEST(ReadBack, SheetsAreReadOnSeveralThreadsAtOnce)
{
    ScopedWorkDir work;
    RecordingMaster master;
    ImageHandler handler(&master);
    handler.setReadBackCheck(false);
    QList<QImage> sheets;
    QList<QVector<PlacedSymbol>> symbols;
    // The hook is called with the check off as well, which is how the working canvases are
    // collected here, one for each composeSheet call.
    handler.setBeforeReadBack([&sheets](QImage &s) { sheets << s; });
    Mkdir(tmp_path());
    const QString bottles[] = {kBottle, QStringLiteral("样品样品样品样品甲"), QStringLiteral("WWWWWWWWM"), QStringLiteral("١٢٣٤٥٦٧٨٩")};
    for (const QString &bottle : bottles) {
        // For "3A123001Y" this gives "3A123001" + "001A" + "Y" = "3A123001001AY".
        const QString cell = bottle.left(8) + QStringLiteral("001A") + bottle.right(1);
        handler.composeSheet(QStringLiteral("0000"), cell, bottle, std::nullopt, kBatchCellSymbolSize);
        symbols.append({{"first cell symbol", QRect(barcode_cell1_pos, kBatchCellSymbolSize), cell},
                        {"second cell symbol", QRect(barcode_cell2_pos, kBatchCellSymbolSize), cell},
                        {"bottle symbol", kBottleBox, bottle},
                        {"first vial symbol", kVial1Box, bottle},
                        {"second vial symbol", kVial2Box, bottle}});
    }
    sheets[1] = sheets[1].copy(); // one faulty sheet among them
    // Must be done before the threads start, since from then on the sheets are only read.
    fill(sheets[1], kVial1Box, 255);

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round)
                for (int i = 0; i < sheets.size(); ++i) {
                    // Each thread starts one sheet further on: thread 1 reads 1, 2, 3, 0.
                    // Different sheets are thus decoded side by side, 4 threads x 3 rounds x 4
                    // sheets = 48 checks in all.
                    const int k = (i + t) % int(sheets.size());
                    const QList<SymbolMismatch> found = symbolMismatches(sheets[k], symbols[k]);
                    // Sheet 1 must report exactly its whitened symbol, the others nothing, so a
                    // result leaking between threads counts as wrong either way.
                    const bool expected = k == 1 ? found.size() == 1 && found[0].name == QLatin1String("first vial symbol")
                                                 : found.isEmpty();
                    wrong += !expected;
                }
        });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

// The bytes read are the encoder's bytes: UTF-8 of the label string, nothing added or converted.
TEST(ReadBack, ReadsTheExactUtf8Bytes)
{
    ScopedWorkDir work;
    RecordingMaster master;
    ImageHandler handler(&master);
    handler.loadBackground(QStringLiteral("0000"));
    handler.resizeImage();
    // Ten characters but 17 bytes in UTF-8 (6 + 3 + 2 + 2 + 4), so a conversion to a one-byte
    // character set would show.
    const QString text = QStringLiteral("ÄÖÜ样١Ǆ2345");
    handler.pasteBarcode(text, kVialSymbolSize, barcode_vial2_pos, kVialTurn);
    EXPECT_EQ(readSymbol(handler.image(), kVial2Box), std::optional<QByteArray>(text.toUtf8()));
    // Only the second vial symbol was pasted; a box without a symbol gives no value, not an empty
    // text.
    EXPECT_EQ(readSymbol(handler.image(), kVial1Box), std::nullopt) << "the template only";
}

} // namespace
