// A workbook's rows as Batch Mode takes them, for the preview: the same values as the batch
// loader's after padding, and the cells it refuses named row by row.
#include "LabelBook.h"
#include "data/WorkbookRows.h"
#include "data/barcodeData.h"

#include <gtest/gtest.h>

namespace {

TEST(WorkbookRows, HoldTheBatchLoadersValuesAfterPadding)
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

    const QVector<WorkbookRow> loaded = loadWorkbookRows("plates.xlsx", 500);
    ASSERT_EQ(loaded.size(), record.img_count);
    for (int i = 0; i < loaded.size(); ++i) {
        const WorkbookRow &row = loaded[i];
        EXPECT_EQ(row.sheetRow, i + 3);
        EXPECT_TRUE(row.refusedCells.isEmpty());
        EXPECT_EQ(row.cellInfo(), record.cell_sample_info(i)) << "row " << i;
        EXPECT_EQ(row.bottleInfo(), record.bottle_sample_info(i)) << "row " << i;
        EXPECT_EQ(row.hasUserInfo, record.user_info[i].has_value());
        EXPECT_EQ(row.values[LabelField::UserInfo], record.user_info[i].value_or(QString()));
    }
    EXPECT_EQ(loaded[0].cellInfo(), "000123450070");
    EXPECT_EQ(loaded[0].bottleInfo(), "00000055");
    EXPECT_EQ(loadWorkbookRows("plates.xlsx", 2).size(), 2);
}

TEST(WorkbookRows, NameTheCellsBatchModeRefuses)
{
    ScopedWorkDir work(false);
    writeLabelWorkbook("plates.xlsx", withCells(3, {{1, 1, "3A-1"}, {1, 3, "AB"}, {2, 7, "uuuuuuuuuuuuuuuuuuuuuuuuuuuuuuu"}}));
    const QVector<WorkbookRow> rows = loadWorkbookRows("plates.xlsx", 500);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_TRUE(rows[0].refusedCells.isEmpty());
    EXPECT_EQ(rows[1].refusedCells, (QStringList{"B4", "D4"}));
    EXPECT_EQ(rows[2].refusedCells, QStringList{"H5"});
    EXPECT_THROW(loadWorkbookRows("missing.xlsx", 500), std::exception);
}

} // namespace
