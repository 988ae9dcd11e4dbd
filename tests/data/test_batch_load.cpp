// Whole loads: the steps in order, the limits, which column ends a load, and what the record
// holds afterwards. Status lines and progress are checked as one ordered list.
#include "HandMadeZip.h"
#include "LabelBook.h"
#include "XlsxTestHelpers.h"
#include "data/barcodeData.h"

#include <gtest/gtest.h>

#include <QFile>

#include <functional>

namespace {

// Expected entries have the kind|message form of OrderedMaster::entries(); the blank after the bar
// belongs to the message.
const QString kStart = QStringLiteral("x| Start to load file!");
const QString kSuccess = QStringLiteral("x| Load barcode data success!");

QString err(const char *message) { return QStringLiteral("e|") + QLatin1String(message); }
QString warn(const char *message) { return QStringLiteral("w|") + QLatin1String(message); }
const QString kProgress15 = QStringLiteral("p|15");
const QString kProgress0 = QStringLiteral("p|0");

// The loader's verdict on the sample columns, recorded in order with the lines as the progress
// that a pass reports for it.
std::function<void(bool)> verdictAsProgress(Master &master)
{
    // The master is captured by reference, so it must outlive the returned function.
    return [&master](bool valid) { master.ProgressUpdate(valid ? 15 : 0); };
}

struct LoadCase {
    const char *name;
    // A function, so that the rows are built when the case runs and not when the list of cases is
    // set up.
    std::function<QVector<WrittenRow>()> rows;
    QStringList expected; // after the start line
    bool valid;
};

void PrintTo(const LoadCase &c, std::ostream *os)
{
    *os << c.name;
}

// One faulty cell in each of the given columns of the first of two rows.
QVector<WrittenRow> faultsIn(const char *columns)
{
    // One fault for each column from B to H, chosen to break that column's rule: B and F blank, C
    // not a digit, the others too long.
    const char *faults[] = {"", "x", "AB", "ABCDE", "", "YZ", "uuuuuuuuuuuuuuuuuuuuuuuuuuuuuuu"};
    QVector<WrittenRow> rows = validLabels(2);
    // The letter minus 'B' indexes both arrays, so the text may hold just the letters B to H. CF
    // puts x in values[1] and an empty text in values[4].
    for (const char *c = columns; *c; ++c)
        rows[0].values[*c - 'B'] = QString::fromLatin1(faults[*c - 'B']);
    return rows;
}

// The expected lists fix the order of a load: the row limit, then columns B, C, D and F, then
// success and progress 15, then E, G and H. The first column with a fault ends the load once its
// faulty cells are reported. A fault in B, C or D ends it without a progress entry, while one in F
// gives progress 0.
std::vector<LoadCase> loadCases()
{
    // withCells counts data rows from 0, so {4, 1, ""} is reported as Row 7, Column 2; the x in
    // column C of the same case stays unreported because B has already ended the load. Warnings
    // follow the columns rather than the rows, hence Row 4, Column 4 comes before Row 3, Column 6.
    // A blank row between filled ones is neither skipped nor taken as the end of the data.
    return {
        {"500_data_rows_load", [] { return validLabels(500); }, {kSuccess, kProgress15}, true},
        {"501_data_rows_exceed_the_limit", [] { return validLabels(501); },
         {err("Barcode count have exceed the upper limit")}, false},
        {"faults_everywhere_only_B_reported", [] { return faultsIn("BCDEFGH"); },
         {err("Row 3, Column 2 is empty!")}, false},
        {"faults_in_C_and_F_only_C_reported", [] { return faultsIn("CF"); },
         {err("Row 3, Column 3 is invalid format!")}, false},
        {"fault_in_D", [] { return faultsIn("DE"); }, {err("Row 3, Column 4 has more bypes!")}, false},
        {"fault_in_F_ends_before_success_with_progress_0", [] { return faultsIn("FE"); },
         {err("Row 3, Column 6 is empty!"), kProgress0}, false},
        {"fault_in_E_after_success_and_progress_15", [] { return faultsIn("EG"); },
         {kSuccess, kProgress15, err("Row 3, Column 5 has more bypes!")}, false},
        {"fault_in_G_ends_before_H", [] { return faultsIn("GH"); },
         {kSuccess, kProgress15, err("Row 3, Column 7 has more bypes!")}, false},
        {"fault_only_in_H", [] { return faultsIn("H"); },
         {kSuccess, kProgress15, err("Row 3, Column 8 has more bypes!")}, false},
        {"every_faulty_cell_of_the_column",
         [] { return withCells(6, {{0, 1, "3A-00001"}, {4, 1, ""}, {2, 2, "x"}}); },
         {err("Row 3, Column 2 is invalid format!"), err("Row 7, Column 2 is empty!")}, false},
        {"padding_warnings_do_not_end_the_load",
         [] { return withCells(2, {{0, 1, "123"}, {1, 3, ""}, {0, 5, "7"}}); },
         {warn("Row 3, Column 2 is auto-completed!"), warn("Row 4, Column 4 is auto-completed!"),
          warn("Row 3, Column 6 is auto-completed!"), kSuccess, kProgress15},
         true},
        {"blank_row_between_filled_rows",
         [] { return withCells(3, {{1, 1, ""}, {1, 2, ""}, {1, 3, ""}, {1, 4, ""}, {1, 5, ""}, {1, 6, ""}, {1, 7, ""}}); },
         {err("Row 4, Column 2 is empty!")}, false},
    };
}

class Loads : public ::testing::TestWithParam<LoadCase> {};

TEST_P(Loads, WriteTheExpectedLinesInOrder)
{
    const LoadCase &c = GetParam();
    ScopedWorkDir dir(false);
    const QString path = dir.file("labels.xlsx");
    writeLabelWorkbook(path, c.rows());

    OrderedMaster master;
    BarcodeData record(&master, path);
    // The callback writes to the same master as the loader, which puts the verdict in its true
    // place among the status lines.
    record.checkValidity(verdictAsProgress(master));
    EXPECT_EQ(master.entries(), QStringList{kStart} + c.expected);
    // Checked apart from the entries because progress 15 is not the final verdict: a fault in E, G
    // or H comes after it and still clears the flag.
    EXPECT_EQ(record.isDataValid, c.valid);
}

INSTANTIATE_TEST_SUITE_P(Workbooks, Loads, ::testing::ValuesIn(loadCases()),
                         [](const auto &info) { return std::string(info.param.name); });

struct FixtureLoad {
    const char *file;
    const char *sheet;
    QStringList expected; // after the start line
};

class FixtureLoads : public ::testing::TestWithParam<FixtureLoad> {};

TEST_P(FixtureLoads, WriteTheExpectedLines)
{
    const FixtureLoad &c = GetParam();
    OrderedMaster master;
    BarcodeData record(&master, fixture(c.file), QString::fromLatin1(c.sheet));
    record.checkValidity(verdictAsProgress(master));
    EXPECT_EQ(master.entries(), QStringList{kStart} + c.expected);
    // Valid means that the success line is expected and the list does not end with an error.
    // contains() is tested first, so last() is not reached on an empty list.
    EXPECT_EQ(record.isDataValid, c.expected.contains(kSuccess) && !c.expected.last().startsWith("e|"));
}

// In four_columns the columns B, C and D pass, and F is the next one checked, so its blank ends
// the load before E is looked at. The name generator joins the first 8 characters of the file name
// to the sheet, as in lxw_shor_empty; this drops the dot, which gtest does not accept in a name,
// and the results must stay distinct.
INSTANTIATE_TEST_SUITE_P(
    Sheets, FixtureLoads,
    ::testing::Values(FixtureLoad{"lxw_short_sheets.xlsx", "empty", {err("No Valid data in excel")}},
                      FixtureLoad{"lxw_short_sheets.xlsx", "one_header", {err("No Valid data in excel")}},
                      FixtureLoad{"lxw_short_sheets.xlsx", "headers_only", {err("No Valid data in excel")}},
                      // Columns E to H lie outside this sheet and read as empty cells.
                      FixtureLoad{"lxw_short_sheets.xlsx", "four_columns", {err("Row 3, Column 6 is empty!"), kProgress0}},
                      FixtureLoad{"lxw_labels_inline.xlsx", "barcode_data", {kSuccess, kProgress15}},
                      FixtureLoad{"opx_error_label.xlsx", "barcode_data", {err("Row 3, Column 2 is invalid format!")}}),
    [](const auto &info) { return std::string(info.param.file).substr(0, 8) + "_" + info.param.sheet; });

TEST(Load, FillsTheRecordWithOneEntryPerRow)
{
    ScopedWorkDir dir(false);
    // Row 2 without cell user and bottle user, row 3 without user information.
    writeLabelWorkbook(dir.file("labels.xlsx"), withCells(3, {{1, 4, ""}, {1, 6, ""}, {2, 7, ""}}));
    RecordingMaster master;
    BarcodeData record(&master, dir.file("labels.xlsx"));
    record.checkValidity();

    ASSERT_TRUE(record.isDataValid);
    // row_number includes the two header rows, img_count just the labels: 5 - 2 = 3.
    EXPECT_EQ(record.row_number, 5);
    EXPECT_EQ(record.img_count, 3);
    EXPECT_EQ(record.cell_sample_id, QStringList({"3A000000", "3A000001", "3A000002"}));
    // Sample ID, method, OP and user are joined without separators: 3A000000, 001, A and XY. The
    // row at index 1 has no cell user, so its text ends after the OP.
    EXPECT_EQ(record.cell_sample_info(0), "3A000000001AXY");
    EXPECT_EQ(record.cell_sample_info(1), "3A000001001A");
    EXPECT_EQ(record.bottle_sample_info(0), "B7000000Y");
    EXPECT_EQ(record.bottle_sample_info(1), "B7000001");
    ASSERT_EQ(record.user_info.size(), 3);
    EXPECT_EQ(record.user_info[0], std::optional<QString>("Row 1"));
    EXPECT_EQ(record.user_info[2], std::nullopt);
    // Blank cells still take an entry, which lets one index address the same label across these
    // lists.
    for (const QStringList *list : {&record.cell_method_id, &record.cell_op, &record.cell_user,
                                    &record.bot_sample_id, &record.bot_user})
        EXPECT_EQ(list->size(), 3);
}

TEST(Load, RepeatedPassStartsValidAndGivesTheSameResult)
{
    ScopedWorkDir dir(false);
    writeLabelWorkbook(dir.file("labels.xlsx"), withCells(2, {{0, 1, "42"}}));
    OrderedMaster master;
    BarcodeData record(&master, dir.file("labels.xlsx"));
    record.checkValidity();
    const QStringList first = master.entries();
    // Spoils the flag so that the second pass has to reset it itself.
    record.isDataValid = false;
    record.checkValidity();
    EXPECT_TRUE(record.isDataValid);
    EXPECT_EQ(master.entries(), first + first);
    // Two entries rather than four: the second pass replaces the list contents instead of
    // appending to them.
    EXPECT_EQ(record.cell_sample_id, QStringList({"00000042", "3A000001"}));
}

TEST(Load, WithoutWorkbookAsksToSelectOne)
{
    // A missing name and an empty name are treated alike: the request to select a file is written
    // and no sheet is held.
    for (const std::optional<QString> &name : {std::optional<QString>(), std::optional<QString>("")}) {
        OrderedMaster master;
        BarcodeData record(&master, name);
        record.checkValidity();
        EXPECT_EQ(master.entries(), QStringList({kStart, QStringLiteral("x| Please select file! ")}));
        EXPECT_FALSE(record.isDataValid);
        EXPECT_EQ(record.sheet_r, nullptr);
    }
}

// Reader errors do not escape from checkValidity: each becomes one line with the word Exception
// and the message, and the record ends up invalid.
TEST(Load, UnreadableWorkbookOrMissingSheetGivesTheExceptionLine)
{
    ScopedWorkDir dir(false);
    const QString missing = dir.file("missing.xlsx");
    const QString other = dir.file("other.xlsx");
    // The record gets no sheet name below and then looks for barcode_data, which this workbook
    // lacks.
    writeLabelWorkbook(other, validLabels(2), QStringLiteral("Sheet1"));
    const QString csv = dir.file("plates-csv.xlsx");
    {
        // The end of the block destroys the QFile, which flushes and closes it before the record
        // reads the file.
        QFile file(csv);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("No.,Cell sample ID,Method ID\n1,3A123001,001\n");
    }
    // Two values for B4: either could end up on the label.
    const QString twice = dir.file("twice.xlsx");
    MinimalWorkbook book;
    book.sheetData = "<row r=\"3\"><c r=\"B3\" t=\"inlineStr\"><is><t>3A123001</t></is></c></row>"
                     "<row r=\"4\"><c r=\"B4\" t=\"inlineStr\"><is><t>3A123002</t></is></c>"
                     "<c r=\"B4\" t=\"inlineStr\"><is><t>3A123003</t></is></c></row>";
    book.zip().save(twice);
    const struct {
        QString path;
        QString line;
    } cases[] = {{missing, QStringLiteral("x| Exception Cannot open workbook \"%1\": no such file").arg(missing)},
                 {other, QStringLiteral("x| Exception Workbook \"%1\" has no sheet \"barcode_data\"").arg(other)},
                 {csv, QStringLiteral("x| Exception Cannot open workbook \"%1\": it is a text file (such as .csv), not "
                                      "an .xlsx workbook; save it as .xlsx in a spreadsheet program first")
                           .arg(csv)},
                 {twice, QStringLiteral("x| Exception Cannot open workbook \"%1\": cell B4 of part "
                                        "\"xl/worksheets/sheet1.xml\" is given twice: the sheet is damaged")
                             .arg(twice)}};
    for (const auto &c : cases) {
        OrderedMaster master;
        BarcodeData record(&master, c.path);
        record.checkValidity();
        EXPECT_EQ(master.entries(), QStringList({kStart, c.line}));
        EXPECT_FALSE(record.isDataValid);
    }
}

TEST(Load, HundredThousandRowsReachTheLimitError)
{
    ScopedWorkDir dir(false);
    writeLabelWorkbook(dir.file("huge.xlsx"), validLabels(100000));
    OrderedMaster master;
    BarcodeData record(&master, dir.file("huge.xlsx"));
    record.checkValidity();
    EXPECT_EQ(master.entries(), QStringList({kStart, err("Barcode count have exceed the upper limit")}));
    // The counts are set even though the load is refused: 100000 labels plus 2 header rows. The
    // limit stops the load before column B is stored, so the sample list stays empty.
    EXPECT_EQ(record.row_number, 100002);
    EXPECT_EQ(record.img_count, 100000);
    EXPECT_TRUE(record.cell_sample_id.isEmpty());
}

} // namespace
