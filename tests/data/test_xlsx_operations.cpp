// Stretch, whole-sheet and area reads on a real six-row sheet (libxlsxwriter fixture).
#include "XlsxTestHelpers.h"
#include "data/xlHandler.h"

#include <gtest/gtest.h>

namespace {

// GoogleTest builds a new object of this class for each TEST_F, so the fixture workbook is opened
// afresh every time and no test depends on the sheet another one left open.
class Operations : public ::testing::Test {
protected:
    ReadExcel reader{fixture("lxw_types.xlsx"), QStringLiteral("barcode_data")};
};

// A stretch runs along one column (column true) or one row, from start up to but not including
// end. All indices count from 0.
struct StretchCase {
    const char *name;
    bool column;
    int index;
    int start;
    int end;
    QVector<CellValue> expected;
};

void PrintTo(const StretchCase &c, std::ostream *os)
{
    *os << c.name;
}

class Stretches : public ::testing::TestWithParam<StretchCase> {};

TEST_P(Stretches, AreCutAtTheEndOfTheData)
{
    const StretchCase &c = GetParam();
    ReadExcel reader(fixture("lxw_types.xlsx"), QStringLiteral("barcode_data"));
    // For a column, index is the column and start and end are rows; for a row it is the other way
    // round.
    const QVector<CellValue> got = c.column ? reader.get_title_of_col(c.index, c.start, c.end)
                                            : reader.get_title_of_row(c.index, c.start, c.end);
    EXPECT_EQ(got, c.expected);
}

// Column 1 from 2 to 10 is cut to rows 2 to 5, as the sheet has six rows, and gives four values.
// Row 2 from -3 to 2 gives columns 0 and 1. Only the stretch is cut, not the index: column 9 does
// not exist, yet rows 2 to 5 of it read as four empty texts.
INSTANTIATE_TEST_SUITE_P(
    Sheet, Stretches,
    ::testing::Values(
        StretchCase{"column end past the data", true, 1, 2, 10, {T("3A123001"), N(45293), T(""), T("tail")}},
        StretchCase{"column inside", true, 7, 1, 3, {T("User info"), T("Ünïcödé Straße 日本")}},
        StretchCase{"column start equals end", true, 1, 2, 2, {}},
        StretchCase{"column start after end", true, 1, 5, 3, {}},
        StretchCase{"column start past the data", true, 1, 7, 9, {}},
        StretchCase{"column outside the sheet", true, 9, 2, 6, {T(""), T(""), T(""), T("")}},
        StretchCase{"row end past the data", false, 2, 6, 100, {N(123), T("Ünïcödé Straße 日本")}},
        StretchCase{"row negative start counts from 0", false, 2, -3, 2, {N(1), T("3A123001")}},
        StretchCase{"row start past the data", false, 2, 8, 12, {}}),
    [](const auto &info) {
        std::string n = info.param.name;
        for (char &ch : n)
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return n;
    });

TEST_F(Operations, ReadsOutsideTheSheetGiveEmptyTexts)
{
    // Rows are 0 to 5, so 6 is the first one outside. The result keeps the sheet's width of 8, and
    // a default CellValue equals an empty text.
    EXPECT_EQ(reader.get_value_of_row(6), QVector<CellValue>(8));
    EXPECT_EQ(reader.get_value_of_row(-1), QVector<CellValue>(8));
    EXPECT_EQ(reader.get_value_of_col(8), QVector<CellValue>(6));
    EXPECT_EQ(reader.get_value_of_cell(100, 2), T(""));
    EXPECT_EQ(reader.get_value_of_cell(2, 100), T(""));
}

TEST_F(Operations, ColumnAndAllContentAgreeWithRows)
{
    const QVector<QVector<CellValue>> all = reader.get_all_content();
    // Must be fatal: the loops below index all[r] up to 5.
    ASSERT_EQ(all.size(), 6);
    for (int r = 0; r < 6; ++r) {
        EXPECT_EQ(all[r], reader.get_value_of_row(r)) << "row " << r;
        for (int c = 0; c < 8; ++c) {
            EXPECT_EQ(all[r][c], reader.get_value_of_cell(r, c)) << r << "," << c;
            // The column is read whole and indexed by row, which ties all four ways of reading to
            // the same grid.
            EXPECT_EQ(all[r][c], reader.get_value_of_col(c)[r]) << r << "," << c;
        }
    }
}

TEST_F(Operations, AreaInsideTheSheet)
{
    const QVector<QVector<CellValue>> expected = {{T("3A123001"), N(12.7)}, {N(45293), N(0.5)}};
    // The arguments are first row, end row, first column, end column, both ends exclusive: rows 2
    // and 3, columns 1 and 2.
    EXPECT_EQ(reader.get_value_of_area(2, 4, 1, 3), expected);
    EXPECT_EQ(reader.get_value_of_area(0, 6, 0, 8), reader.get_all_content());
    // Equal start and end rows make an empty area, which is not an error.
    EXPECT_TRUE(reader.get_value_of_area(3, 3, 0, 8).isEmpty());
}

TEST_F(Operations, AreaReachingOutsideTheSheetFails)
{
    // Row 5 exists and row 6 does not: a partial overlap is refused. Unlike the stretches, an area
    // is not cut to the data, and a negative start is not raised to 0.
    EXPECT_THROW(reader.get_value_of_area(5, 7, 0, 1), ReadExcelError);
    EXPECT_THROW(reader.get_value_of_area(0, 1, 7, 9), ReadExcelError);
    EXPECT_THROW(reader.get_value_of_area(-1, 1, 0, 1), ReadExcelError);
    // The message repeats the bounds as passed, so "7 to 9" has an exclusive end, while 6 and 8
    // are counts.
    EXPECT_EQ(readErrorOf([&] { reader.get_value_of_area(0, 1, 7, 9); }),
              "The area of rows 0 to 1 and columns 7 to 9 lies outside the sheet of 6 rows and 8 columns");
}

} // namespace
