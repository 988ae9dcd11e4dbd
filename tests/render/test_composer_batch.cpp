// The batch page loop: pages per row, status lines, progress, the run flag, and failures.
#include "render/ImageHandler.h"

#include "PageProbe.h"
#include "support/TestSupport.h"

#include <QDirIterator>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

const QString kStart = QStringLiteral(" Start to generate barcode image!");
const QString kStop = QStringLiteral(" Emergency Stop!");
const QString kSuccess = QStringLiteral(" Generate barcode image success!");

QStringList folderEntries(const QString &folder)
{
    QStringList names;
    for (QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden); it.hasNext();)
        names << QFileInfo(it.next()).fileName();
    names.sort();
    return names;
}

QList<probe::RowTexts> numberedRows(int n)
{
    QList<probe::RowTexts> rows;
    for (int i = 0; i < n; ++i)
        rows << probe::numberedRow(i);
    return rows;
}

// One run of the page loop: the master's flag raised, as the batch worker leaves it; every page
// event recorded. onPage runs at each event (for instance to lower the flag after a chosen page).
struct BatchRun : PageLoopListener {
    ScopedWorkDir work;
    RecordingMaster master;
    ImageHandler handler{&master};
    QVector<LabelSheet> sheets;
    QList<std::pair<int, int>> pages; // (index, count) of every event
    std::function<void(int)> onPage;

    explicit BatchRun(const QList<probe::RowTexts> &rows)
        : sheets(probe::labelSheets(rows))
    {
        master.setFlag(true);
    }
    void pageWritten(int index, int count) override
    {
        pages.append({index, count});
        if (onPage)
            onPage(index);
    }
    bool run() { return handler.generate_Image(sheets, *this); }
    // The events a run of n sheets reports for its first k pages.
    QList<std::pair<int, int>> firstPages(int k) const
    {
        QList<std::pair<int, int>> expected;
        for (int i = 0; i < k; ++i)
            expected.append({i, int(sheets.size())});
        return expected;
    }
};

TEST(BatchLoop, EveryRowBecomesItsOwnPageInOrderWithProgressAndStatusLines)
{
    QList<probe::RowTexts> rows = numberedRows(3);
    rows[1].userInfo.reset();  // no user-info text on this page
    rows[2].cellUser.clear();  // 12-character cell string
    rows[2].bottleUser.clear(); // 8-character bottle string
    BatchRun run(rows);
    ASSERT_TRUE(run.run());
    EXPECT_EQ(run.master.messages(), (QStringList{kStart, kSuccess}));
    for (const auto &line : run.master.lines())
        EXPECT_EQ(line.type, QStringLiteral("x"));
    EXPECT_EQ(run.pages, run.firstPages(3));
    EXPECT_TRUE(run.master.progressValues().isEmpty()) << "progress is the driver's business";

    EXPECT_EQ(folderEntries(run.work.file("tmp")),
              (QStringList{"IMG_0000.png", "IMG_0001.png", "IMG_0002.png"}));
    for (int k = 0; k < 3; ++k) {
        const QImage page(run.work.file(QStringLiteral("tmp/IMG_%1.png").arg(k, 4, 10, QLatin1Char('0'))));
        ASSERT_EQ(page.size(), kPageSize);
        EXPECT_EQ(decodeDataMatrix(page, probe::pageRect(QRect(barcode_cell2_pos, kBatchCellSymbolSize))),
                  std::optional<std::string>(run.sheets[k].cellInfo.toStdString())) << "page " << k;
        EXPECT_EQ(decodeDataMatrix(page, probe::pageRect(QRect(barcode_vial2_pos, QSize(108, 108)))),
                  std::optional<std::string>(run.sheets[k].bottleInfo.toStdString())) << "page " << k;
        const int userInk = probe::inkCount(page, probe::pageRect(QRect(60, 452, 200, 26)));
        EXPECT_EQ(userInk > 0, k != 1) << "user info on page " << k;
    }
}

// The template is read once for a run: a template changed during the run (here after the first
// page) reaches none of its sheets; the next run reads it anew.
TEST(BatchLoop, TemplateIsReadOnceForTheRun)
{
    BatchRun run(numberedRows(3));
    probe::writePlainTemplate(200);
    run.onPage = [](int index) {
        if (index == 0)
            probe::writePlainTemplate(40);
    };
    ASSERT_TRUE(run.run());
    EXPECT_EQ(QImage(run.work.file("tmp/IMG_0002.png")).pixelColor(5, 5).value(), 200) << "the last sheet";
    EXPECT_EQ(QImage(run.work.file("tmp/IMG_0002.png")).pixelColor(20, 20).value(), 200);
    run.onPage = nullptr;
    ASSERT_TRUE(run.run());
    EXPECT_EQ(QImage(run.work.file("tmp/IMG_0000.png")).pixelColor(5, 5).value(), 40);
}

// A text too wide even at the smallest size is cut, and each such text of a sheet is reported
// once as a warning naming the sheet's row; the page is still written.
TEST(BatchLoop, ShortenedTextsAreWarnedOncePerSheetByItsRow)
{
    QList<probe::RowTexts> rows = numberedRows(3);
    rows[1].bottleId = QString(8, QChar(0x01C4)); // DŽ, a letter nearly one and a half em wide
    rows[1].bottleUser = QString(1, QChar(0x01C4));
    rows[2].userInfo = QString(30, QChar(0x2031)); // per ten thousand sign, wider still
    BatchRun run(rows);
    for (int i = 0; i < run.sheets.size(); ++i)
        run.sheets[i].label = QStringLiteral("Row %1").arg(i + 3);
    ASSERT_TRUE(run.run());
    QStringList warnings;
    for (const auto &line : run.master.lines())
        if (line.type == QLatin1String("w"))
            warnings << line.message;
    EXPECT_EQ(warnings, (QStringList{"Row 4, bottle/vial text is shortened to fit the label!",
                                     "Row 5, user info text is shortened to fit the label!"}));
    EXPECT_EQ(folderEntries(run.work.file("tmp")).size(), 3);
}

TEST(BatchLoop, NoRowsGiveAFreshEmptyFolderAndSuccess)
{
    BatchRun run({});
    QDir().mkpath(run.work.file("tmp/old"));
    ASSERT_TRUE(run.run());
    EXPECT_EQ(run.master.messages(), (QStringList{kStart, kSuccess}));
    EXPECT_TRUE(QFileInfo(run.work.file("tmp")).isDir());
    EXPECT_EQ(folderEntries(run.work.file("tmp")), QStringList());
    EXPECT_TRUE(run.pages.isEmpty());
}

constexpr int kUnderWay = 3;

struct StopCase {
    int rows;
    int lowerAfter; // pages finished when the flag goes down
};

void PrintTo(const StopCase &c, std::ostream *os) { *os << c.lowerAfter << " of " << c.rows; }

class BatchStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(BatchStop, LoweredFlagEndsTheRunBeforeTheNextPageAndRemovesTheFolder)
{
    const auto [rows, k] = GetParam();
    BatchRun run(numberedRows(rows));
    if (k == 0)
        run.master.setFlag(false);
    QList<QSize> pagesAtStop;
    run.onPage = [&](int page) {
        if (page + 1 != k)
            return;
        run.master.setFlag(false);
        for (int i = 0; i + kUnderWay < k; ++i)
            pagesAtStop << QImage(run.work.file(QStringLiteral("tmp/IMG_%1.png").arg(i, 4, 10, QLatin1Char('0')))).size();
    };
    const bool finished = run.run();
    EXPECT_EQ(run.pages, run.firstPages(k));
    if (k == rows) { // lowered during the last page: the run ends normally
        EXPECT_TRUE(finished);
        EXPECT_EQ(run.master.messages(), (QStringList{kStart, kSuccess}));
        EXPECT_EQ(folderEntries(run.work.file("tmp")).size(), rows);
        return;
    }
    EXPECT_FALSE(finished);
    EXPECT_EQ(run.master.messages(), (QStringList{kStart, kStop}));
    EXPECT_FALSE(QFileInfo::exists(run.work.file("tmp")));
    // When the flag went down, the pages before the last three (as many as can be under way: the
    // writer's page buffers) were whole on disk.
    for (int i = 0; i + kUnderWay < k; ++i)
        EXPECT_EQ(pagesAtStop.value(i), kPageSize) << "page " << i;
}

INSTANTIATE_TEST_SUITE_P(Pages, BatchStop,
                         ::testing::Values(StopCase{3, 0}, StopCase{3, 1}, StopCase{4, 2}, StopCase{5, 4}, StopCase{7, 6}, StopCase{3, 3}),
                         [](const auto &info) {
                             return "After" + std::to_string(info.param.lowerAfter) + "Of"
                                    + std::to_string(info.param.rows);
                         });

TEST(BatchFailure, PageWriteFailureSurfacesAndLeavesNoHalfWrittenPage)
{
    BatchRun run(numberedRows(3));
    // Page 1 goes to a full disk.
    run.onPage = [&](int page) {
        if (page == 0) {
            ASSERT_EQ(::symlink("/dev/full", run.work.file("tmp/IMG_0001.png").toLocal8Bit().constData()), 0);
        }
    };
    try {
        run.run();
        FAIL() << "the run ended normally";
    } catch (const std::runtime_error &e) {
        EXPECT_NE(std::string(e.what()).find("IMG_0001.png"), std::string::npos) << e.what();
    }
    EXPECT_EQ(run.master.messages(), QStringList{kStart});
    // Only the pages before the failed one remain, whole, even if later ones were being written.
    EXPECT_EQ(folderEntries(run.work.file("tmp")), QStringList{"IMG_0000.png"});
    EXPECT_EQ(QImage(run.work.file("tmp/IMG_0000.png")).size(), kPageSize);
}

TEST(BatchFailure, SymbolRefusalEndsTheRunAfterTheEarlierPagesAreWritten)
{
    QList<probe::RowTexts> rows = numberedRows(3);
    rows[1].cellUser = QString(3200, QLatin1Char('Q'));
    BatchRun run(rows);
    try {
        run.run();
        FAIL() << "the run ended normally";
    } catch (const std::runtime_error &e) {
        EXPECT_NE(std::string(e.what()).find("DataMatrix encoder refused"), std::string::npos) << e.what();
    }
    EXPECT_EQ(run.master.messages(), QStringList{kStart});
    EXPECT_EQ(run.pages, run.firstPages(1));
    EXPECT_EQ(folderEntries(run.work.file("tmp")), QStringList{"IMG_0000.png"});
    EXPECT_EQ(QImage(run.work.file("tmp/IMG_0000.png")).size(), kPageSize);
}

TEST(BatchFailure, TemporaryFolderThatCannotBeMadeIsAnError)
{
    BatchRun run(numberedRows(1));
    QFile(run.work.file("tmp")).open(QIODevice::WriteOnly); // a file where the folder should be
    EXPECT_THROW(run.run(), std::runtime_error);
    EXPECT_EQ(run.master.messages(), QStringList{kStart});
}

} // namespace
