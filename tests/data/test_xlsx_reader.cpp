// The reader over real workbooks written by libxlsxwriter (shared and inline strings) and by
// openpyxl (inline strings, absolute targets, error cells).
#include "XlsxTestHelpers.h"
#include "data/xlHandler.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <atomic>
#include <thread>

namespace {

const QString kSheet = QStringLiteral("barcode_data");

// The parameter is a fixture name. The same expectations run over every file, so they hold however
// the writer stored the strings.
class EveryWriter : public ::testing::TestWithParam<const char *> {};

INSTANTIATE_TEST_SUITE_P(Fixtures, EveryWriter,
                         ::testing::Values("lxw_types.xlsx", "lxw_types_inline.xlsx", "opx_types.xlsx"));

TEST_P(EveryWriter, SheetSpansRowOneToLastValueAndIgnoresStyleOnlyCells)
{
    ReadExcel reader(fixture(GetParam()), kSheet);
    // Cells in rows 8-9 and columns I-J carry only a style.
    EXPECT_EQ(reader.get_number_of_rows(), 6);
    // Columns A to H make 8. Counting the styled cells would give 9 rows and 10 columns.
    EXPECT_EQ(reader.get_number_of_cols(), 8);
}

TEST_P(EveryWriter, TypedValuesOfTheFirstDataRow)
{
    ReadExcel reader(fixture(GetParam()), kSheet);
    // Row 2 counts from 0, so this is row 3 of the sheet. The values cover texts, fractions, a
    // negative number and letters outside ASCII.
    const QVector<CellValue> expected = {N(1), T("3A123001"), N(12.7), N(-3.9), I(1), I(0), N(123),
                                         T("Ünïcödé Straße 日本")};
    EXPECT_EQ(reader.get_value_of_row(2), expected);
}

TEST_P(EveryWriter, BlankRowAndGapsReadAsEmptyTexts)
{
    ReadExcel reader(fixture(GetParam()), kSheet);
    // The blank row lies inside the sheet, so it keeps its full width of 8 and does not come back
    // as an empty vector.
    EXPECT_EQ(reader.get_value_of_row(4), QVector<CellValue>(8));
    EXPECT_EQ(reader.get_value_of_row(5),
              QVector<CellValue>({T(""), T("tail"), T(""), T(""), T(""), T(""), T(""), T("end")}));
    EXPECT_EQ(reader.get_value_of_cell(0, 0), T("Barcode data"));
    EXPECT_EQ(reader.get_value_of_cell(0, 1), T(""));
}

// The field cell serves only the printed name; the read uses row and col, which count from 0. B4
// is therefore row 3, column 1, and the two must be kept in step by hand.
struct CellCase {
    const char *fixture;
    const char *cell;
    int row;
    int col;
    CellValue expected;
};

void PrintTo(const CellCase &c, std::ostream *os)
{
    *os << c.fixture << " " << c.cell;
}

class WriterCells : public ::testing::TestWithParam<CellCase> {};

TEST_P(WriterCells, ReadsAsStored)
{
    const CellCase &c = GetParam();
    ReadExcel reader(fixture(c.fixture), kSheet);
    EXPECT_EQ(reader.get_value_of_cell(c.row, c.col), c.expected);
}

std::vector<CellCase> writerCells()
{
    std::vector<CellCase> cases;
    // libxlsxwriter writes the same values through shared strings and through inline strings.
    for (const char *f : {"lxw_types.xlsx", "lxw_types_inline.xlsx"}) {
        // Dates come back as serial day numbers, not as formatted text: 45293 is 2 January 2024,
        // and a time is a fraction of a day, so 0.5 is noon.
        cases.push_back({f, "date B4", 3, 1, N(45293)});
        cases.push_back({f, "time C4", 3, 2, N(0.5)});
        // The reader does not calculate formulas; it takes the result the writer stored beside
        // them, as a number or a text.
        cases.push_back({f, "formula D4, cached number", 3, 3, N(5)});
        cases.push_back({f, "formula E4, cached text", 3, 4, T("abc")});
        // The text is split into runs with their own formatting; the runs are joined and the
        // formatting is dropped.
        cases.push_back({f, "rich text F4", 3, 5, T("boldplain")});
        cases.push_back({f, "CR escape G4", 3, 6, T("ABC\r\nDEF")});
        // The writer leaves a literal "_x0041_" unescaped, so it reads back decoded.
        cases.push_back({f, "literal escape H4", 3, 7, T("xAy")});
    }
    const char *o = "opx_types.xlsx";
    // The fraction is the time of day: 0.12783564815 times 86400 seconds is 11045 seconds, or
    // 03:04:05.
    cases.push_back({o, "date-time B4", 3, 1, N(45293.12783564815)});
    cases.push_back({o, "time C4", 3, 2, N(0.25)});
    cases.push_back({o, "error D4", 3, 3, Err("#N/A", 42)});
    cases.push_back({o, "error E4", 3, 4, Err("#DIV/0!", 7)});
    // With no stored result the cell reads as an empty text, not as 0 and not as the formula.
    cases.push_back({o, "formula F4 without cached value", 3, 5, T("")});
    cases.push_back({o, "raw escape G4", 3, 6, T("a\rb")});
    // Each of these letters takes two UTF-16 units in a QString, so the text is six units long; a
    // reader that handled units singly could break the pairs.
    cases.push_back({o, "letters beyond the BMP H4", 3, 7, T("\U0001D400\U0001D401\U0001D402")});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WriterCells, ::testing::ValuesIn(writerCells()));

TEST(ReadExcelSheets, SelectsTheSheetByNameNotByPosition)
{
    // The same file also holds the barcode_data sheet read above, so the name decides which one is
    // returned.
    ReadExcel overview(fixture("opx_types.xlsx"), QStringLiteral("Overview"));
    EXPECT_EQ(overview.get_number_of_rows(), 1);
    EXPECT_EQ(overview.get_value_of_cell(0, 0), T("Not the label sheet"));
}

// The open sheet is shared by all ReadExcel objects. Constructing second replaces what first
// reads, so first now reports one row instead of six.
TEST(ReadExcelSheets, EveryReaderReadsTheSheetOpenedLast)
{
    ReadExcel first(fixture("lxw_types.xlsx"), kSheet);
    ReadExcel second(fixture("opx_types.xlsx"), QStringLiteral("Overview"));
    EXPECT_EQ(first.get_number_of_rows(), 1);
    EXPECT_EQ(first.get_value_of_cell(0, 0), T("Not the label sheet"));
}

TEST(ReadExcelSheets, FailedConstructionKeepsThePreviousSheet)
{
    ReadExcel first(fixture("lxw_types.xlsx"), kSheet);
    // Two different failures: a readable workbook without the sheet, and a file that is no
    // workbook. In both, the shared sheet may be replaced only once the new one has been read
    // completely.
    EXPECT_THROW(ReadExcel(fixture("lxw_types.xlsx"), QStringLiteral("Nope")), ReadExcelError);
    EXPECT_THROW(ReadExcel(fixture("not_a_workbook.xlsx"), kSheet), ReadExcelError);
    EXPECT_EQ(first.get_value_of_cell(2, 1), T("3A123001"));
}

TEST(ReadExcelSheets, ReadsStayWholeWhileAnotherThreadOpensSheets)
{
    ReadExcel reader(fixture("lxw_types.xlsx"), kSheet);
    std::atomic<bool> done{false};
    std::thread opener([&] {
        // Even rounds open the openpyxl file and odd ones the libxlsxwriter file. Both need an
        // "Overview" sheet, since an exception leaving the thread would end the program.
        for (int i = 0; i < 40; ++i)
            ReadExcel(fixture(i % 2 ? "lxw_types.xlsx" : "opx_types.xlsx"), QStringLiteral("Overview"));
        done = true;
    });
    int reads = 0;
    // The second condition forces at least one read even if the opener finishes before the loop
    // starts.
    while (!done || reads == 0) {
        // Either sheet may be open, but a row is always one sheet's row, never a mix.
        const QVector<CellValue> row = reader.get_value_of_row(0);
        // The widths tell the sheets apart, 1 for Overview and 8 for barcode_data. The check is
        // fatal because row[0] is read next.
        ASSERT_TRUE(row.size() == 1 || row.size() == 8) << row.size();
        EXPECT_TRUE(row[0] == T("Not the label sheet") || row[0] == T("Barcode data"));
        ++reads;
    }
    // The thread holds references to locals of this test, so it must end before they go out of
    // scope.
    opener.join();
}

} // namespace
