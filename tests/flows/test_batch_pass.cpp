// The batch pass shared by window and command line, driven by a recording master.
#include "TestSupport.h"
#include "WorkbookWriter.h"

#include "data/barcodeData.h"
#include "flows/BatchPass.h"
#include "flows/PassSchedule.h"
#include "render/ImageHandler.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(BatchPdfName, DropsOnlyTheLastExtension)
{
    const std::pair<const char *, const char *> table[] = {
        {"/data/plates.batch2.xlsx", "plates.batch2.pdf"}, {"run.xlsx", "run.pdf"}, {"/x/noext", "noext.pdf"}};
    for (const auto &[book, pdf] : table)
        EXPECT_EQ(batchPdfName(book), pdf);
}

TEST(BatchPass, DestinationGoneBeforeTheMove)
{
    ScopedWorkDir work;
    QTemporaryDir books;
    const QString book = QDir(books.path()).filePath("plates.xlsx");
    writeLabelWorkbook(book, validRows(2));
    RecordingMaster master;
    master.setFlag(true);
    auto record = std::make_shared<BarcodeData>(&master, book);
    ImageHandler composer(&master);
    const QString destination = QDir(books.path()).filePath("out");
    QDir().mkdir(destination);
    // The pause after the pages: the destination folder disappears.
    master.onPause = [&](int) {
        if (master.progressVal() >= 75)
            QDir(destination).removeRecursively();
    };
    EXPECT_EQ(runBatchPass(master, *record, composer, {"plates.pdf", destination}), BatchOutcome::MoveFailed);
    EXPECT_EQ(master.lines().last().message, "Invalid selected folder!");
    EXPECT_EQ(master.lines().last().type, "e");
    EXPECT_EQ(master.progressValues().last(), 100);
    EXPECT_TRUE(QFile::exists("plates.pdf")) << "the PDF stays in the working folder";
}

// The schedule of a pass: progress values in order, each page reported to the driver as a page
// count from the same event, and the record marked used once its PDF is written.
TEST(BatchPass, ProgressAndPageCountsComeFromOneSchedule)
{
    ScopedWorkDir work;
    QTemporaryDir books;
    const QString book = QDir(books.path()).filePath("plates.xlsx");
    writeLabelWorkbook(book, validRows(3));
    RecordingMaster master;
    master.setFlag(true);
    BarcodeData record(&master, book);
    ImageHandler composer(&master);
    EXPECT_EQ(runBatchPass(master, record, composer, {"plates.pdf", books.path()}), BatchOutcome::Delivered);
    EXPECT_EQ(master.progressValues(), (QList<double>{0, 15, 35, 55, 75, 85, 100}));
    EXPECT_EQ(master.pageCounts(), (QList<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
    EXPECT_EQ(master.pauses(), 1 + 3 + 1) << "before loading, after each page, after the pages";
    EXPECT_FALSE(record.isDataValid) << "a record whose PDF is written is used up";
    EXPECT_TRUE(QFile::exists(QDir(books.path()).filePath("plates.pdf")));
}

// Seven pages: progress is counted from the pages written, so the last page lands on 75 exactly,
// not on a sum of sevenths one rounding below it.
TEST(PassSchedule, LastPageReachesSeventyFiveExactly)
{
    for (int total : {1, 3, 7, 49, 500})
        EXPECT_EQ(PassSchedule::pageProgress(total, total), 75.0) << total;
    EXPECT_EQ(int(PassSchedule::pageProgress(1, 7)), 23);
}

// A load that fails draws nothing: the temporary folder is not touched and progress ends at 0.
TEST(BatchPass, FaultyWorkbookMakesNoPagesAndLeavesTheFolder)
{
    ScopedWorkDir work;
    QTemporaryDir books;
    const QString book = QDir(books.path()).filePath("plates.xlsx");
    QVector<LabelRow> rows = validRows(2);
    rows[1].values[4] = "";  // empty bottle sample ID: the sample columns fail
    writeLabelWorkbook(book, rows);
    QDir().mkpath("tmp");
    QFile("tmp/keep.png").open(QIODevice::WriteOnly);
    RecordingMaster master;
    master.setFlag(true);
    BarcodeData record(&master, book);
    ImageHandler composer(&master);
    EXPECT_EQ(runBatchPass(master, record, composer, {"plates.pdf", books.path()}), BatchOutcome::NoPdf);
    EXPECT_EQ(master.progressValues(), (QList<double>{0, 0, 0}));
    EXPECT_TRUE(master.pageCounts().isEmpty());
    EXPECT_EQ(QDir("tmp").entryList(QDir::Files), QStringList{"keep.png"});
    EXPECT_EQ(master.messages().last(), "Row 4, Column 6 is empty!");
}

} // namespace
