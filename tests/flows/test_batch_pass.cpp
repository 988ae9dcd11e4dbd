// The batch pass shared by window and command line, driven by a recording master.
#include "TestSupport.h"
#include "WorkbookWriter.h"

#include "data/barcodeData.h"
#include "flows/BatchPass.h"
#include "flows/PassSchedule.h"
#include "flows/WorkingFolderHold.h"
#include "render/ImageHandler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>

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
    QVector<WrittenRow> rows = validRows(2);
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

// A pass over a three-row workbook beside which an earlier PDF lies, run from a fresh working
// folder.
struct Pass {
    ScopedWorkDir work;
    QTemporaryDir books;
    QString book = QDir(books.path()).filePath("plates.xlsx");
    QString delivered = QDir(books.path()).filePath("plates.pdf");
    RecordingMaster master;

    Pass()
    {
        writeLabelWorkbook(book, validRows(3));
        QFile earlier(delivered);
        earlier.open(QIODevice::WriteOnly);
        earlier.write("the plates of yesterday");
        master.setFlag(true);
    }
    BatchOutcome run(WorkingFolderHold *hold = nullptr)
    {
        BarcodeData record(&master, book);
        ImageHandler composer(&master);
        return runBatchPass(master, record, composer, {"plates.pdf", books.path()}, hold);
    }
    // Calls change once, at the pause after the given page (0 for the first).
    void atPauseAfterPage(int page, std::function<void()> change)
    {
        master.onPause = [this, page, change, pauses = 0](int) mutable {
            if (++pauses == page + 2) // the first pause comes before the workbook is loaded
                change();
        };
    }
    void atPauseAfterPages(std::function<void()> change)
    {
        master.onPause = [this, change](int) {
            if (master.progressVal() >= 75)
                change();
        };
    }
};

// A file of the PDF's name in the working folder is the operator's: the PDF is made under a
// name of its own there and delivered beside the workbook as always; the file, or a link and
// what it points to, stays as it was.
TEST(BatchPass, FileOfThePdfsNameInTheWorkingFolderIsKept)
{
    Pass pass;
    QTemporaryDir elsewhere;
    const QString target = QDir(elsewhere.path()).filePath("notes.txt");
    for (const QString &path : {QStringLiteral("plates.pdf"), target, QStringLiteral("plates-2.pdf")}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("mine");
    }
    QFile::remove("plates-2.pdf");
    ASSERT_TRUE(QFile::link(target, "plates-2.pdf"));

    EXPECT_EQ(pass.run(), BatchOutcome::Delivered);

    EXPECT_EQ(fileBytes("plates.pdf"), QByteArray("mine"));
    EXPECT_TRUE(QFileInfo("plates-2.pdf").isSymLink());
    EXPECT_EQ(fileBytes(target), QByteArray("mine"));
    EXPECT_TRUE(fileBytes(pass.delivered).value_or("").startsWith("%PDF-"));
    EXPECT_FALSE(QFileInfo::exists("plates-3.pdf")) << "made there, and moved";
}

struct FolderChange {
    const char *name;
    std::function<void()> change;
    const char *refusal;
};

void PrintTo(const FolderChange &c, std::ostream *os) { *os << c.name; }

class PageCount : public ::testing::TestWithParam<FolderChange> {};

// However the PDF came about (here gathered from a page folder that changed after the pages were
// written), it is delivered only with one page per row: otherwise it is removed, an error line
// says why, and the PDF beside the workbook stays as it was.
TEST_P(PageCount, OtherThanOnePagePerRowIsNeverDelivered)
{
    Pass pass;
    pass.atPauseAfterPages(GetParam().change);

    EXPECT_EQ(pass.run(), BatchOutcome::NoPdf);

    EXPECT_EQ(pass.master.lines().last().message, GetParam().refusal);
    EXPECT_EQ(pass.master.lines().last().type, "e");
    EXPECT_EQ(pass.master.progressValues().last(), 0);
    EXPECT_EQ(fileBytes(pass.delivered), QByteArray("the plates of yesterday"));
    EXPECT_EQ(entriesOf(pass.books.path()), (QStringList{"plates.pdf", "plates.xlsx"}));
    for (const QString &entry : entriesOf(pass.work.path()))
        EXPECT_FALSE(entry.endsWith(".pdf") || entry.endsWith(".part") || entry == "tmp") << entry.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PageCount,
    ::testing::Values(FolderChange{"PageRemoved", [] { QFile::remove("tmp/IMG_0001.png"); },
                                   "The PDF \"plates.pdf\" has 2 pages for 3 rows; it is not delivered!"},
                      FolderChange{"PageAdded", [] { QFile::copy("tmp/IMG_0001.png", "tmp/IMG_0003.png"); },
                                   "The PDF \"plates.pdf\" has 4 pages for 3 rows; it is not delivered!"}),
    [](const auto &info) { return std::string(info.param.name); });

// The lock file removed during the pass: the pass makes it again and delivers. Another run's
// lock in its place: the pass stops after the page under way, says so, delivers nothing, and
// leaves the temporary folder to the other run.
TEST(BatchPass, LockFileRemovedDuringThePassIsMadeAgain)
{
    Pass pass;
    WorkingFolderHold hold = WorkingFolderHold::tryTake();
    ASSERT_TRUE(hold.held());
    pass.atPauseAfterPage(0, [] { QFile::remove(kRunLockName); });

    EXPECT_EQ(pass.run(&hold), BatchOutcome::Delivered);

    EXPECT_TRUE(hold.held());
    EXPECT_TRUE(QFileInfo::exists(kRunLockName));
    EXPECT_FALSE(ForeignLock::isFree(kRunLockName));
    EXPECT_NE(fileBytes(pass.delivered), QByteArray("the plates of yesterday"));
}

TEST(BatchPass, WorkingFolderTakenOverDuringThePassStopsIt)
{
    Pass pass;
    WorkingFolderHold hold = WorkingFolderHold::tryTake();
    ASSERT_TRUE(hold.held());
    std::unique_ptr<ForeignLock> other;
    pass.atPauseAfterPage(0, [&other] {
        other = std::make_unique<ForeignLock>("other.lock");
        ASSERT_EQ(::rename("other.lock", kRunLockName), 0);
    });

    EXPECT_EQ(pass.run(&hold), BatchOutcome::NoPdf);

    EXPECT_EQ(pass.master.lines().last().message,
              "The working folder is in use by another process, its lock file having been removed or replaced during "
              "this run: the run stops without a PDF!");
    EXPECT_EQ(pass.master.lines().last().type, "e");
    EXPECT_EQ(pass.master.pageCounts().size(), 1) << "no page after the one under way";
    EXPECT_FALSE(hold.held());
    EXPECT_TRUE(QFileInfo("tmp/IMG_0000.png").isFile()) << "the other run's folder is left alone";
    EXPECT_EQ(fileBytes(pass.delivered), QByteArray("the plates of yesterday"));
    for (const QString &entry : entriesOf(pass.work.path()))
        EXPECT_FALSE(entry.endsWith(".pdf") || entry.endsWith(".part")) << entry.toStdString();
}

} // namespace
