// Workbooks of every accepted kind: .ods written by LibreOffice gives the cells its .xlsx gives,
// the kind is told by content, and findings name cells in the form of the file's kind.
#include "KindsTestHelpers.h"
#include "TestSupport.h"
#include "WorkbookWriter.h"
#include "data/WorkbookCheck.h"
#include "data/CellAddress.h"
#include "data/barcodeData.h"
#include "data/xlsxSheet.h"

#include <gtest/gtest.h>

#include <QDir>

#include <algorithm>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

struct SameSheet {
    const char *xlsx;
    const char *other;
    const char *sheet;
    // Cells LibreOffice itself changes on the way: it keeps "_x0041_" escapes as written, splits
    // "\r\n" into paragraphs and recalculates formulas whose cached result is empty.
    std::vector<const char *> changedByTheWriter;
};

void PrintTo(const SameSheet &c, std::ostream *os)
{
    *os << c.other << " " << c.sheet;
}

class LibreOfficeCopies : public ::testing::TestWithParam<SameSheet> {};

// Every cell gives the text that the batch takes from the .xlsx cell (LibreOffice stores the
// .xlsx booleans as TRUE() formulas with numbers, so types may differ where texts do not).
TEST_P(LibreOfficeCopies, GiveTheTextsOfTheXlsx)
{
    const SameSheet &c = GetParam();
    const auto xlsx = loadSheetTable(fixture(c.xlsx), QString::fromLatin1(c.sheet));
    const QString other = kindFixture(c.other);
    const auto copy = loadSheetTable(other, QString::fromLatin1(c.sheet));
    // The local variable xlsx does not hide the namespace here, because lookup of a name before ::
    // ignores variables.
    EXPECT_EQ(copy->kind(), other.endsWith(QLatin1String(".csv")) ? xlsx::SheetKind::Text : xlsx::SheetKind::Ods);
    EXPECT_TRUE(copy->notes().empty());
    // The loops below take their bounds from the .xlsx table and index both tables with them, so a
    // difference in size has to end the test here.
    ASSERT_EQ(copy->rows(), xlsx->rows());
    ASSERT_EQ(copy->cols(), xlsx->cols());
    for (int r = 0; r < xlsx->rows(); ++r) {
        for (int col = 0; col < xlsx->cols(); ++col) {
            const std::string name = cellAddress(r, col).toStdString();
            // Both sides go through dataPreHandle, so the comparison is of the prepared values and
            // not of the cell types, which may differ.
            const auto mine = dataPreHandle(copy->cell(r, col));
            const auto theirs = dataPreHandle(xlsx->cell(r, col));
            // A listed cell must differ, not merely may: if the copy starts to agree with the
            // .xlsx, the entry is out of date and the test fails. Since name is a std::string, ==
            // compares the characters and not the pointers.
            if (std::find_if(c.changedByTheWriter.begin(), c.changedByTheWriter.end(),
                             [&](const char *n) { return name == n; })
                != c.changedByTheWriter.end())
                EXPECT_NE(mine, theirs) << name;
            else
                EXPECT_EQ(mine, theirs) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, LibreOfficeCopies,
    ::testing::Values(SameSheet{"lxw_types.xlsx", "lxw_types.ods", "barcode_data", {"G4", "H4"}},
                      SameSheet{"lxw_types.xlsx", "lxw_types.ods", "Overview", {}},
                      SameSheet{"opx_types.xlsx", "opx_types.ods", "barcode_data", {"F4"}},
                      SameSheet{"lxw_labels_inline.xlsx", "lxw_labels_inline.ods", "barcode_data", {}},
                      SameSheet{"lxw_labels_inline.xlsx", "lxw_labels_inline.csv", "barcode_data", {}}));

// --- .ods structures that LibreOffice writes, by hand ------------------------------------------

struct OdsCase {
    // Holds spaces and punctuation, which a GoogleTest name may not, so the suite names its cases
    // by index and this text shows through PrintTo.
    const char *name;
    // Raw XML of the table's rows, placed in the sheet as it stands.
    std::string rows;
    // The size expected after trailing empty rows and columns are dropped, not the size that the
    // repeat counts add up to.
    int sheetRows;
    int sheetCols;
    // Cells to compare, by .xlsx reference. Cells not listed here are not checked, so a case has
    // to name the empty ones that matter to it.
    std::vector<std::pair<const char *, CellValue>> cells;
};

void PrintTo(const OdsCase &c, std::ostream *os)
{
    *os << c.name;
}

class OdsTables : public ::testing::TestWithParam<OdsCase> {};

TEST_P(OdsTables, CellsAsAnXlsxCellOfTheSameTypeGivesThem)
{
    const OdsCase &c = GetParam();
    ScopedWorkDir dir(false);
    // The sheet "Other" comes first and holds a 9 in A1, so a reader that took the first sheet
    // instead of the named one would give wrong values.
    odsPackage({{"Other", "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"9\"/>"
                          "</table:table-row>"},
                {"barcode_data", c.rows}})
        .save(dir.file("book.ods"));
    const auto table = loadSheetTable(dir.file("book.ods"), QStringLiteral("barcode_data"));
    EXPECT_EQ(table->rows(), c.sheetRows);
    EXPECT_EQ(table->cols(), c.sheetCols);
    for (const auto &[ref, value] : c.cells) {
        int row = 0, col = 0;
        // Turns a reference into the zero-based row and column that cell() takes: B3 is row 2,
        // column 1.
        ASSERT_TRUE(xlsx::parseCellRef(QString::fromLatin1(ref), row, col));
        EXPECT_EQ(table->cell(row, col), value) << ref;
    }
}

const std::string kRow = "<table:table-row>";
const std::string kEnd = "</table:table-row>";

// Neither argument is escaped, so a caller writes entities such as &quot; itself and can pass
// nested elements as content.
std::string cell(const std::string &attributes, const std::string &content = "")
{
    return "<table:table-cell " + attributes + ">" + content + "</table:table-cell>";
}

// The typed attribute wins over the displayed paragraph: 00042 with office:value 42 gives the
// number 42. Dates become day serials and times fractions of a day, so 2024-01-05 gives 45296 and
// PT12H00M00S gives 0.5. In the repeat case 1 + 2 + 1048573 rows fill the sheet's 1048576, yet the
// table is 3 by 3, because the third row is the last with a value and C the last such column. D1
// lies outside that size and still reads as empty text.
INSTANTIATE_TEST_SUITE_P(
    Structures, OdsTables,
    ::testing::Values(
        OdsCase{"value types",
                kRow + cell("office:value-type=\"float\" office:value=\"42\"", "<text:p>00042</text:p>")
                    + cell("office:value-type=\"percentage\" office:value=\"0.5\"")
                    + cell("office:value-type=\"currency\" office:currency=\"EUR\" office:value=\"12.5\"")
                    + cell("office:value-type=\"date\" office:date-value=\"2024-01-05\"")
                    + cell("office:value-type=\"time\" office:time-value=\"PT12H00M00S\"")
                    + cell("office:value-type=\"boolean\" office:boolean-value=\"true\"")
                    + cell("office:value-type=\"string\"", "<text:p>3A123001</text:p>") + kEnd,
                1, 7,
                {{"A1", N(42)}, {"B1", N(0.5)}, {"C1", N(12.5)}, {"D1", N(45296)}, {"E1", N(0.5)}, {"F1", I(1)},
                 {"G1", T("3A123001")}}},
        OdsCase{"text pieces: spaces, tabs, line breaks, spans, paragraphs; annotations left out",
                kRow + cell("office:value-type=\"string\"",
                            "<office:annotation><text:p>a note</text:p></office:annotation>"
                            "<text:p>a<text:s text:c=\"3\"/>b<text:tab/>c<text:line-break/>"
                            "<text:span>d</text:span></text:p><text:p>e</text:p>")
                    + kEnd,
                1, 1, {{"A1", T("a   b\tc\nd\ne")}}},
        OdsCase{"formulas give their cached values; errors are errors",
                kRow + cell("table:formula=\"of:=1+1\" office:value-type=\"float\" office:value=\"2\"", "<text:p>2</text:p>")
                    + cell("table:formula=\"of:=&quot;x&quot;\" office:value-type=\"string\" office:string-value=\"x\"",
                           "<text:p>x</text:p>")
                    + cell("table:formula=\"of:=1/0\" office:value-type=\"string\" office:string-value=\"\" "
                           "calcext:value-type=\"error\"",
                           "<text:p>#DIV/0!</text:p>")
                    + kEnd,
                1, 3, {{"A1", N(2)}, {"B1", T("x")}, {"C1", Err("#DIV/0!", 7)}}},
        OdsCase{"repeated columns and rows; a million empty rows cost nothing",
                kRow + cell("office:value-type=\"string\" table:number-columns-repeated=\"3\"", "<text:p>x</text:p>")
                    + "<table:table-cell table:number-columns-repeated=\"1020\"/>" + kEnd
                    + "<table:table-row table:number-rows-repeated=\"2\">"
                    + cell("table:number-columns-repeated=\"2\"") + cell("office:value-type=\"float\" office:value=\"7\"")
                    + kEnd + "<table:table-row table:number-rows-repeated=\"1048573\"><table:table-cell "
                    "table:number-columns-repeated=\"16384\"/>" + kEnd,
                3, 3, {{"C1", T("x")}, {"D1", T("")}, {"C2", N(7)}, {"C3", N(7)}, {"A3", T("")}}},
        OdsCase{"merged cells: the covered ones are empty",
                kRow + "<table:table-cell office:value-type=\"string\" table:number-columns-spanned=\"2\">"
                       "<text:p>wide</text:p></table:table-cell><table:covered-table-cell/>"
                    + cell("office:value-type=\"string\"", "<text:p>next</text:p>") + kEnd,
                1, 3, {{"A1", T("wide")}, {"B1", T("")}, {"C1", T("next")}}},
        OdsCase{"header rows and row groups",
                "<table:table-header-rows>" + kRow + cell("office:value-type=\"string\"", "<text:p>head</text:p>")
                    + kEnd + "</table:table-header-rows><table:table-row-group>" + kRow
                    + cell("office:value-type=\"string\"", "<text:p>grouped</text:p>") + kEnd + "</table:table-row-group>",
                2, 1, {{"A1", T("head")}, {"A2", T("grouped")}}}),
    [](const auto &info) { return "case" + std::to_string(info.index); });

TEST(OdsFailures, SameMessagesAsForAnXlsx)
{
    ScopedWorkDir dir(false);
    // Each part of this test overwrites the same file, so every load has to follow its own save.
    const QString path = dir.file("book.ods");
    odsPackage({{"Other", ""}}).save(path);
    EXPECT_EQ(readErrorOf([&] { loadSheetTable(path, QStringLiteral("barcode_data")); }),
              QStringLiteral("Workbook \"%1\" has no sheet \"barcode_data\"").arg(path));

    // A table filled down to the last row with values is refused as the same .xlsx sheet is.
    odsPackage({{"barcode_data", "<table:table-row table:number-rows-repeated=\"1048576\">"
                                 + cell("office:value-type=\"string\" table:number-columns-repeated=\"8\"",
                                        "<text:p>x</text:p>")
                                 + kEnd}})
        .save(path);
    // The XML is a single row with a single cell, but its repeats stand for 1048576 × 8 = 8388608
    // filled cells. The limit of 4000000 therefore has to count repeated cells, not elements.
    EXPECT_EQ(readErrorOf([&] { loadSheetTable(path, QStringLiteral("barcode_data")); }),
              QStringLiteral("Cannot open workbook \"%1\": the sheet holds more than 4000000 filled cells").arg(path));

    // The cell claims to be a float but its value is no number. The load must fail and name the
    // cell, the table and the text, not yield a zero or an empty cell.
    odsPackage({{"barcode_data", kRow + cell("office:value-type=\"float\" office:value=\"x\"") + kEnd}}).save(path);
    EXPECT_EQ(readErrorOf([&] { loadSheetTable(path, QStringLiteral("barcode_data")); }),
              QStringLiteral("Cannot open workbook \"%1\": cell A1 of table \"barcode_data\" holds \"x\", which is not "
                             "a float value")
                  .arg(path));
}

// --- The kind told by content ---------------------------------------------------------------

TEST(SheetKinds, ContentDecidesAndAMismatchIsNamed)
{
    ScopedWorkDir dir(false);
    const QVector<QStringList> rows = labelSheetRows({{"3A123001", "001", "A", "XY", "B7000001", "Y", "Row"}});
    struct Case {
        const char *file;
        QByteArray bytes;
        xlsx::SheetKind kind;
        const char *warning; // empty: none
    };
    const QByteArray ods = QByteArray::fromStdString(odsPackage({{"barcode_data", odsRows(rows)}}).bytes());
    // This fixture shares the cell check in the loop below, so its B3 must hold 3A123001 like the
    // rows built above.
    QFile xlsxFile(fixture("lxw_labels_inline.xlsx"));
    ASSERT_TRUE(xlsxFile.open(QIODevice::ReadOnly));
    const QByteArray xlsxBytes = xlsxFile.readAll();
    // The same .ods bytes appear under three names, and only the two misleading names expect a
    // warning. Names ending in .txt or .tsv, or without an ending, are accepted for text in
    // silence. The .tsv bytes come from replacing every comma, which gives the same table as long
    // as no field contains one.
    const Case cases[] = {
        {"plates.ods", ods, xlsx::SheetKind::Ods, ""},
        {"plates.csv", ods, xlsx::SheetKind::Ods,
         "\"plates.csv\" is an OpenDocument spreadsheet, although its name ends in \".csv\"; it is read as such"},
        {"plates.xlsx", ods, xlsx::SheetKind::Ods,
         "\"plates.xlsx\" is an OpenDocument spreadsheet, although its name ends in \".xlsx\"; it is read as such"},
        {"plates2.ods", xlsxBytes, xlsx::SheetKind::Xlsx,
         "\"plates2.ods\" is an Office workbook, although its name ends in \".ods\"; it is read as such"},
        {"plates.txt", csvText(rows), xlsx::SheetKind::Text, ""},
        {"plates.tsv", csvText(rows).replace(',', '\t'), xlsx::SheetKind::Text, ""},
        {"plates", csvText(rows), xlsx::SheetKind::Text, ""},
    };
    for (const Case &c : cases) {
        const QString path = dir.file(QLatin1String(c.file));
        writeBytes(path, c.bytes);
        const auto table = loadSheetTable(path, QStringLiteral("barcode_data"));
        EXPECT_EQ(table->kind(), c.kind) << c.file;
        EXPECT_EQ(table->cell(2, 1), T("3A123001")) << c.file;
        const WorkbookCheck check = checkWorkbook(path);
        QStringList warnings;
        for (const WorkbookFinding &f : check.findings) {
            // Other rules may report on these files too; they are left out so that the comparison
            // is about the kind alone.
            if (f.rule == QLatin1String("kind"))
                warnings << findingLine(f);
        }
        // The first character of an empty warning is the terminating zero, which selects the empty
        // list. Comparing whole lists also catches a warning given twice.
        EXPECT_EQ(warnings, *c.warning ? QStringList{QStringLiteral("warning: ") + QString::fromUtf8(c.warning)}
                                       : QStringList{})
            << c.file;
    }
    // An empty text file says so as an empty .xlsx does.
    writeBytes(dir.file("empty.csv"), {});
    EXPECT_EQ(readErrorOf([&] { loadSheetTable(dir.file("empty.csv"), QStringLiteral("barcode_data")); }),
              QStringLiteral("Cannot open workbook \"%1\": the file is empty").arg(dir.file("empty.csv")));
}

// --- Findings in the address form of the kind -----------------------------------------------

TEST(SheetKindFindings, SameFindingsNamedByCellOrByLineAndField)
{
    ScopedWorkDir dir(false);
    // Row 4 holds a quoted line break in its user information, so the text file's later rows
    // start one line further down than their sheet row.
    const QVector<QStringList> rows = labelSheetRows({{"", "001", "A", "XY", "B7000001", "Y", "Row"},
                                                      {"3A123001", "001", "A", "XY", "B7000001", "Y", "two\nlines"},
                                                      {"3A1-3001", "001", "A", "XY", "B7000001", "Y", "Row"},
                                                      {"3A123001", "001", "A", "XY", "B7000001", "Y", "two\nlines"}});
    // Drops the two header rows and column A, leaving the seven label values of each row, which
    // land in columns B to H.
    QVector<WrittenRow> labelRows;
    for (int i = 2; i < rows.size(); ++i)
        labelRows.append({rows[i].mid(1)});
    writeLabelWorkbook(dir.file("plates.xlsx"), labelRows);
    odsPackage({{"barcode_data", odsRows(rows)}}).save(dir.file("plates.ods"));
    writeBytes(dir.file("plates.csv"), csvText(rows));

    const auto lines = [](const QString &path) {
        QStringList out;
        for (const WorkbookFinding &f : checkWorkbook(path).findings)
            out << findingLine(f);
        return out;
    };
    const QStringList xlsx = lines(dir.file("plates.xlsx"));
    // first() needs a list that is not empty, so this check has to end the test before the next
    // line.
    ASSERT_FALSE(xlsx.isEmpty());
    EXPECT_EQ(xlsx.first(), QStringLiteral("error: B3 [Cell sample ID] is empty; a value is needed"));
    // An .ods file has cell addresses like an .xlsx, so its lines must match without any
    // translation.
    EXPECT_EQ(lines(dir.file("plates.ods")), xlsx);

    // The text file's lines are the .xlsx ones with each cell named by line and field.
    const QHash<int, int> lineOfRow{{3, 3}, {4, 4}, {5, 6}, {6, 7}};
    // Matches a cell such as B5 or a range within one row such as F6:G6, whose end row is not
    // captured. The word boundaries and the limits B to H and 3 to 6 keep values such as B7000001
    // from being taken for addresses.
    const QRegularExpression cellRef(QStringLiteral("\\b([B-H])([3-6])(?::([B-H])[3-6])?\\b"));
    QStringList expected;
    for (const QString &line : xlsx) {
        QString out;
        // End of the last match, up to which the line has already been copied to out.
        int from = 0;
        for (auto it = cellRef.globalMatch(line); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            // Fields count from 1 with column A as the first, so B is field 2 and H is field 8.
            const int field = m.captured(1).at(0).unicode() - 'A' + 1;
            // value() would give 0 for an unknown row, but the pattern admits just the rows 3 to
            // 6, and the map has all four.
            const int textLine = lineOfRow.value(m.captured(2).toInt());
            out += line.mid(from, m.capturedStart() - from)
                   + (m.captured(3).isEmpty()
                          ? QStringLiteral("line %1, field %2").arg(textLine).arg(field)
                          : QStringLiteral("line %1, fields %2 to %3").arg(textLine).arg(field)
                                .arg(m.captured(3).at(0).unicode() - 'A' + 1));
            from = m.capturedEnd();
        }
        // Adds what follows the last match; a line that names no cell has from at 0 and is copied
        // whole.
        expected << out + line.mid(from);
    }
    EXPECT_EQ(lines(dir.file("plates.csv")), expected);
    EXPECT_TRUE(expected.contains(QStringLiteral("error: line 6, field 2 [Cell sample ID] \"3A1-3001\" has characters "
                                                 "other than letters and digits")))
        << expected.join('\n').toStdString();

    // The rows of the preview name refused cells the same way.
    const QVector<LabelRow> csvRows = readLabelSheet(loadSheetForCheck(dir.file("plates.csv"))).rows;
    // Four rows, not five: the quoted line break stays inside its field and does not start a new
    // row.
    ASSERT_EQ(csvRows.size(), 4);
    EXPECT_EQ(csvRows[0].refusedCells, QStringList{"line 3, field 2"});
    EXPECT_EQ(csvRows[2].refusedCells, QStringList{"line 6, field 2"});
    // Index 2 is sheet row 5. value(2) gives a default row if there are too few, so the comparison
    // fails without an index out of range.
    EXPECT_EQ(readLabelSheet(loadSheetForCheck(dir.file("plates.ods"))).rows.value(2).refusedCells, QStringList{"B5"});
}

TEST(SheetKindFindings, TextFaultsAreFindingsAndEndABatchLoad)
{
    ScopedWorkDir dir(false);
    QByteArray bytes = csvText(labelSheetRows({{"3A123001", "001", "A", "XY", "B7000001", "Y", "Row"}}));
    bytes += "2,3A123002,001,A,XY\r\n";
    writeBytes(dir.file("plates.csv"), bytes);
    const WorkbookCheck check = checkWorkbook(dir.file("plates.csv"));
    ASSERT_FALSE(check.findings.isEmpty());
    EXPECT_EQ(findingLine(check.findings.first()), QStringLiteral("error: line 4 has 5 fields; the header rows have 8"));
    EXPECT_EQ(check.findings.first().rule, QStringLiteral("ragged-row"));
    EXPECT_TRUE(check.hasErrors());

    RecordingMaster master;
    // The record keeps reporting to master through a pointer, so master is declared first and is
    // destroyed last.
    BarcodeData record(&master, dir.file("plates.csv"));
    record.checkValidity();
    EXPECT_FALSE(record.isDataValid);
    // The whole log is compared: the load stops at the first error, with nothing logged after it.
    EXPECT_EQ(master.messages(), (QStringList{" Start to load file!", " line 4 has 5 fields; the header rows have 8"}));

    // A warning (here: not UTF-8) is said in the log, and the load goes on.
    QByteArray latin = csvText(labelSheetRows({{"3A123001", "001", "A", "XY", "B7000001", "Y", "Row"}}));
    // The hex escape ends at the w, which is no hex digit. Byte 0xF6 can't occur in valid UTF-8
    // but is ö in Windows-1252, so the file has to be read the second way.
    latin.replace("Row", "R\xF6w");
    writeBytes(dir.file("latin.csv"), latin);
    RecordingMaster latinMaster;
    BarcodeData latinRecord(&latinMaster, dir.file("latin.csv"));
    latinRecord.checkValidity();
    EXPECT_TRUE(latinRecord.isDataValid);
    const QList<RecordingMaster::Line> lines = latinMaster.lines();
    // Guards the access to lines[1], the entry that follows the start message.
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[1].type, QStringLiteral("w"));
    EXPECT_EQ(lines[1].message, QStringLiteral(" line 3: byte 0xf6 is not valid UTF-8; the file is read as Windows-1252 "
                                               "(save it as UTF-8 to be sure of every character)"));
    // An absent entry and an empty optional both turn into an empty string, which fails the
    // comparison instead of throwing. The match with "Röw" shows that the byte was decoded as
    // Windows-1252, not replaced or dropped.
    EXPECT_EQ(latinRecord.user_info.value(0).value_or(QString()), QString::fromUtf8("Röw"));
}

} // namespace
