// The review of a workbook reads it once: its findings and its rows come from the same file,
// whatever happens to the file while the review runs.
#include "TestSupport.h"
#include "WorkbookWriter.h"
#include "flows/WorkbookReview.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Ten rows with a refused cell B3 and a padded one in B11.
QVector<WrittenRow> faultyBook()
{
    QVector<WrittenRow> rows = validRows(10);
    rows[0].values[0] = "3A12-001";
    rows[8].values[0] = "12345";
    return rows;
}

// What is done to the workbook once the review has loaded it; the findings and the rows both
// come from the one pass over the sheet loaded before, never from whatever file is there later.
struct Change {
    const char *name;
    std::function<void(const QString &book, const QString &other)> apply;
};

TEST(WorkbookReview, FindingsAndRowsComeFromTheOneFileRead)
{
    const Change changes[] = {
        {"replaced by another workbook", [](const QString &book, const QString &other) {
             ASSERT_TRUE(QFile::remove(book));
             ASSERT_TRUE(QFile::rename(other, book));
         }},
        {"removed", [](const QString &book, const QString &) { ASSERT_TRUE(QFile::remove(book)); }},
    };
    for (const Change &change : changes) {
        SCOPED_TRACE(change.name);
        QTemporaryDir dir;
        const QString book = dir.filePath("plates.xlsx");
        const QString other = dir.filePath("other.xlsx");
        writeLabelWorkbook(book, faultyBook());
        writeLabelWorkbook(other, validRows(4));
        int calls = 0;
        const WorkbookReview review = reviewWorkbook(book, [&] {
            ++calls;
            change.apply(book, other);
        });
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(review.check.dataRows, 10);
        EXPECT_EQ(review.check.findings.size(), 2);
        EXPECT_TRUE(review.rowsRefusal.isEmpty()) << review.rowsRefusal.toStdString();
        ASSERT_EQ(review.rows.size(), 10) << "the rows of the file that was checked";
        EXPECT_EQ(review.rows[0].refusedCells, QStringList{"B3"});
        EXPECT_EQ(review.rows[8].values[LabelField::CellSampleId], "00012345");
        EXPECT_EQ(review.rows[9].values[LabelField::CellSampleId], validRows(10)[9].values[0]);
    }
}

// A re-check that finds what the last review found changes nothing; any finding or row value
// that differs is a change.
TEST(WorkbookReview, SameFindingsComparesFindingsAndRows)
{
    QTemporaryDir dir;
    const QString book = dir.filePath("plates.xlsx");
    writeLabelWorkbook(book, faultyBook());
    const WorkbookReview first = reviewWorkbook(book);
    EXPECT_TRUE(sameFindings(first, reviewWorkbook(book)));

    QVector<WrittenRow> rows = faultyBook();
    rows[4].values[6] = "another user line"; // no finding, only a row's value
    writeLabelWorkbook(book, rows);
    const WorkbookReview second = reviewWorkbook(book);
    EXPECT_EQ(second.check.findings.size(), first.check.findings.size());
    EXPECT_FALSE(sameFindings(first, second));

    rows = faultyBook();
    rows[0].values[0] = "3A12-002"; // the same rule broken by another value
    writeLabelWorkbook(book, rows);
    EXPECT_FALSE(sameFindings(first, reviewWorkbook(book)));
}

} // namespace
