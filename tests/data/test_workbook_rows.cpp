// A workbook's rows as Batch Mode takes them, from the one pass that also gives every finding:
// the same values as the batch loader's after padding, and the cells it refuses named row by row
// as the findings name them.
#include "LabelBook.h"
#include "data/WorkbookCheck.h"
#include "data/barcodeData.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

QVector<LabelRow> rowsOf(const QString &path)
{
    return readLabelSheet(loadSheetForCheck(path)).rows;
}

TEST(LabelRows, HoldTheBatchLoadersValuesAfterPadding)
{
    ScopedWorkDir work(false);
    QVector<WrittenRow> rows = validLabels(4);
    rows[0].values = QStringList{"12345", "7", "", "", "55", "", ""}; // padded; empty optional cells
    rows[1].values[6] = QStringLiteral("样本 😀");
    writeLabelWorkbook("plates.xlsx", rows);

    RecordingMaster master;
    BarcodeData record(&master, QStringLiteral("plates.xlsx"));
    record.checkValidity();
    ASSERT_TRUE(record.isDataValid) << master.messages().join('\n').toStdString();

    const QVector<LabelRow> loaded = rowsOf("plates.xlsx");
    ASSERT_EQ(loaded.size(), record.img_count);
    for (int i = 0; i < loaded.size(); ++i) {
        const LabelRow &row = loaded[i];
        EXPECT_EQ(row.sheetRow, i + 3);
        EXPECT_TRUE(row.refusedCells.isEmpty());
        EXPECT_EQ(row, record.labelRow(i)) << "row " << i;
        EXPECT_EQ(row.cellInfo(), record.cell_sample_info(i)) << "row " << i;
        EXPECT_EQ(row.bottleInfo(), record.bottle_sample_info(i)) << "row " << i;
        EXPECT_EQ(row.userInfo(), record.user_info[i]) << "row " << i;
    }
    EXPECT_EQ(loaded[0].cellInfo(), "000123450070");
    EXPECT_EQ(loaded[0].bottleInfo(), "00000055");
    EXPECT_EQ(loaded[0].userInfo(), std::nullopt);
}

TEST(LabelRows, NameTheCellsBatchModeRefuses)
{
    ScopedWorkDir work(false);
    writeLabelWorkbook("plates.xlsx", withCells(3, {{1, 1, "3A-1"}, {1, 3, "AB"}, {2, 7, "uuuuuuuuuuuuuuuuuuuuuuuuuuuuuuu"}}));
    const QVector<LabelRow> rows = rowsOf("plates.xlsx");
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[0].refusedCells.isEmpty());
    EXPECT_EQ(rows[1].refusedCells, (QStringList{"B4", "D4"}));
    EXPECT_EQ(rows[2].refusedCells, QStringList{"H5"});

    const SheetReading missing = readLabelSheet(loadSheetForCheck("missing.xlsx"));
    EXPECT_TRUE(missing.rows.isEmpty());
    ASSERT_EQ(missing.check.findings.size(), 1);
    EXPECT_EQ(missing.check.findings[0].rule, "workbook");
}

// The sheet is loaded once and read in one pass: with the file gone after the load, every row
// refuses exactly the cells its error findings name, holds the padded value its warning names,
// and its label strings are those the duplicate findings compare.
TEST(LabelSheetReading, RowsAndFindingsComeFromOnePassOverTheLoadedSheet)
{
    QTemporaryDir dir;
    const QString book = dir.filePath("plates.xlsx");
    writeLabelWorkbook(book, withCells(6, {{0, 1, "3A-1"},
                                           {0, 6, "Y2"},
                                           {1, 2, "7"},
                                           {2, 5, "B700"},
                                           {2, 4, "XXXXX"},
                                           {3, 3, ""},
                                           {4, 7, "Plate \x07"},
                                           {5, 1, "1234567"},
                                           {5, 5, "B7000004"}}));
    const LoadedSheet sheet = loadSheetForCheck(book);
    ASSERT_TRUE(QFile::remove(book));
    const SheetReading reading = readLabelSheet(sheet);
    ASSERT_EQ(reading.rows.size(), 6);
    EXPECT_EQ(reading.check.checkedRows, 6);

    QVector<QStringList> errorCells(6);
    int padded = 0;
    int duplicates = 0;
    for (const WorkbookFinding &f : reading.check.findings) {
        ASSERT_GE(f.row, 3) << f.message.toStdString();
        const LabelRow &row = reading.rows.at(f.row - 3);
        if (f.isError())
            errorCells[f.row - 3] << f.address;
        if (f.rule == QLatin1String("auto-completed")) {
            EXPECT_EQ(row.values[*fieldOfColumn(f.column)], f.padded) << f.message.toStdString();
            ++padded;
        }
        if (f.rule == QLatin1String("duplicate-bottle-label")) {
            EXPECT_EQ(f.value, row.bottleInfo());
            EXPECT_EQ(f.address, "F8:G8");
            EXPECT_EQ(f.sameAs, "F7:G7");
            ++duplicates;
        }
    }
    EXPECT_EQ(padded, 3); // F5, D6 and B8
    EXPECT_EQ(duplicates, 1);
    for (int i = 0; i < reading.rows.size(); ++i) {
        QStringList refused = reading.rows[i].refusedCells;
        std::sort(errorCells[i].begin(), errorCells[i].end());
        std::sort(refused.begin(), refused.end());
        EXPECT_EQ(refused, errorCells[i]) << "row " << i + 3;
    }
    EXPECT_EQ(reading.rows[0].refusedCells, (QStringList{"B3", "G3"}));
    EXPECT_EQ(reading.rows[2].refusedCells, QStringList{"E5"});
    EXPECT_EQ(reading.rows[4].refusedCells, QStringList{"H7"});
    EXPECT_TRUE(reading.rows[5].refusedCells.isEmpty());
}

} // namespace
