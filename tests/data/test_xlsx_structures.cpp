// Hand-made packages: structures that some writers produce and real writers used in the other
// tests do not, and hostile files that must fail cleanly without exhausting memory.
#include "HandMadeZip.h"
#include "TestSupport.h"
#include "XlsxTestHelpers.h"
#include "data/xlHandler.h"

#include <gtest/gtest.h>

namespace {

// A sample cell to check, with row and column counted from 0: {1, 1} is B2.
struct Expected {
    int row;
    int col;
    CellValue value;
};

// rows and cols are the extent counted from A1, so leading blank rows and columns are included.
// cells lists only the telling positions, not the whole sheet.
struct StructureCase {
    const char *name;
    MinimalWorkbook book;
    int rows;
    int cols;
    std::vector<Expected> cells;
};

void PrintTo(const StructureCase &c, std::ostream *os)
{
    *os << c.name;
}

// Sets only the two contents; the other settings of MinimalWorkbook keep their defaults until
// variant changes them.
MinimalWorkbook book(std::string sheetData, std::string sharedStrings = {})
{
    MinimalWorkbook b;
    b.sheetData = std::move(sheetData);
    b.sharedStrings = std::move(sharedStrings);
    return b;
}

// Takes the workbook by value, so the caller's one is not altered. The plain function pointer
// accepts only lambdas that capture nothing.
MinimalWorkbook variant(MinimalWorkbook b, void (*change)(MinimalWorkbook &))
{
    change(b);
    return b;
}

// B2 points to string 1 and C2 to string 0, the reverse of their order in the table. A reader that
// handed strings out in order of appearance would swap them. Row 1 and column A are left out, so
// the extent is 2 by 3.
const std::string kSharedRow = "<row r=\"2\"><c r=\"B2\" t=\"s\"><v>1</v></c><c r=\"C2\" t=\"s\"><v>0</v></c></row>";
const std::string kTwoStrings = "<si><t>first</t></si><si><t>second</t></si>";

// A cell without a reference follows the one before it, and a row without a number follows the
// previous row: after row 3 comes row 4, its first cell in column A. In the style-only case D4
// sets the width of 4 and B6 the height of 6, while K9, which has only a style, counts for
// neither.
std::vector<StructureCase> structureCases()
{
    // In the escapes case _x005F_ stands for an underscore, so "a_x005F_x0041_b" reads "a_x0041_b"
    // and is not decoded a second time to "A". The next two escapes are the halves of one
    // surrogate pair, and lower-case hex digits count too. Phonetic runs (rPh) are left out of the
    // text. The ISO date becomes serial 45293.5, its half being noon. #SPILL! keeps its text but
    // gets the code -1.
    return {
        {"cells and rows without references",
         book("<row r=\"3\"><c t=\"inlineStr\"><is><t>a</t></is></c><c><v>2</v></c></row>"
              "<row><c><v>5</v></c></row>"),
         4, 2, {{2, 0, T("a")}, {2, 1, N(2)}, {3, 0, N(5)}, {3, 1, T("")}}},
        {"shared strings through relative targets", book(kSharedRow, kTwoStrings), 2, 3,
         {{1, 1, T("second")}, {1, 2, T("first")}, {0, 0, T("")}}},
        {"absolute targets",
         variant(book(kSharedRow, kTwoStrings), [](MinimalWorkbook &b) { b.absoluteTargets = true; }), 2, 3,
         {{1, 1, T("second")}}},
        {"part names with backslashes",
         variant(book(kSharedRow, kTwoStrings), [](MinimalWorkbook &b) { b.backslashNames = true; }), 2, 3,
         {{1, 2, T("first")}}},
        {"namespace prefix on every element",
         variant(book("<x:row r=\"1\"><x:c r=\"A1\" t=\"b\"><x:v>1</x:v></x:c></x:row>"),
                 [](MinimalWorkbook &b) { b.sheetPrefix = "x:"; }),
         1, 1, {{0, 0, I(1)}}},
        {"rich text with phonetic runs and escapes",
         book("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>",
              "<si><r><t>漢</t></r><r><rPr><b/></rPr><t>字</t></r><rPh sb=\"0\" eb=\"1\"><t>かん</t></rPh></si>"
              "<si><t>a_x005F_x0041_b_xD835__xDC00__x000d_</t></si>"),
         1, 2, {{0, 0, T("漢字")}, {0, 1, T("a_x0041_b\U0001D400\r")}}},
        {"inline string in CDATA, cached formula text and an ISO date",
         book("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t><![CDATA[<b>&]]></t></is></c>"
              "<c r=\"B1\" t=\"str\"><f>A1</f><v>x_x000D_y</v></c><c r=\"C1\" t=\"d\"><v>2024-01-02T12:00:00</v></c>"
              "<c r=\"D1\" t=\"e\"><v>#REF!</v></c><c r=\"E1\" t=\"e\"><v>#SPILL!</v></c></row>"),
         1, 5, {{0, 0, T("<b>&")}, {0, 1, T("x\ry")}, {0, 2, N(45293.5)}, {0, 3, Err("#REF!", 23)},
                {0, 4, Err("#SPILL!", -1)}}},
        {"cells out of order",
         book("<row r=\"5\"><c r=\"C5\"><v>3</v></c></row><row r=\"2\"><c r=\"B2\"><v>7</v></c>"
              "<c r=\"A2\"><v>0</v></c></row>"),
         5, 3, {{1, 0, N(0)}, {1, 1, N(7)}, {4, 2, N(3)}}},
        {"a style-only cell where a value is given as well: it carries no data to disagree",
         book("<row r=\"2\"><c r=\"B2\" s=\"1\"/><c r=\"B2\"><v>7</v></c><c r=\"B2\" s=\"2\"/></row>"), 2, 2,
         {{1, 1, N(7)}}},
        {"style-only cells do not count, valueless formulas and empty values do",
         book("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"4\"><c r=\"D4\"><f>A1</f></c></row>"
              "<row r=\"6\"><c r=\"B6\"><v></v></c></row><row r=\"9\"><c r=\"K9\" s=\"3\"/></row>"),
         6, 4, {{3, 3, T("")}, {5, 1, T("")}}},
        {"empty sheet", book(""), 0, 0, {{0, 0, T("")}}},
    };
}

class Structures : public ::testing::TestWithParam<StructureCase> {};

TEST_P(Structures, ReadAsTheWorkbookMeansThem)
{
    const StructureCase &c = GetParam();
    ScopedWorkDir dir(false);
    // The package is written to disk because the reader takes a path. The reader opens it on the
    // next line, so saving must come first.
    c.book.zip().save(dir.file("book.xlsx"));
    ReadExcel reader(dir.file("book.xlsx"), QStringLiteral("barcode_data"));
    EXPECT_EQ(reader.get_number_of_rows(), c.rows);
    EXPECT_EQ(reader.get_number_of_cols(), c.cols);
    // The cells are read through the same calls as in normal use. In the empty sheet the position
    // 0, 0 already lies outside and must give an empty text.
    for (const Expected &e : c.cells)
        EXPECT_EQ(reader.get_value_of_cell(e.row, e.col), e.value) << "row " << e.row << ", col " << e.col;
}

INSTANTIATE_TEST_SUITE_P(HandMade, Structures, ::testing::ValuesIn(structureCases()));

// make is a function so that the large packages are built one at a time, when their test runs, and
// not all together while the tests are registered.
struct HostileCase {
    const char *name;
    std::function<HandMadeZip()> make;
    const char *reason;
};

void PrintTo(const HostileCase &c, std::ostream *os)
{
    *os << c.name;
}

HandMadeZip withSheet(const std::string &sheetData, const std::string &shared = {})
{
    return book(sheetData, shared).zip();
}

// Each reason is the text after the common prefix. Where a limit is tested, the content stays
// below the other limits, so the message shows which one stopped the read. Rows and cells are
// placed as in the structure cases: after row 2 an unnumbered row is row 3, which clashes with the
// row 3 given earlier. XFE is the column after XFD, the last of the 16384 in the grid.
std::vector<HostileCase> hostileCases()
{
    return {
        {"zip bomb in the sheet (1 GiB of rows)",
         [] {
             HandMadeZip z = withSheet("");
             // 1024 blocks of 1 MiB make 1 GiB, four times the limit. Spaces compress to very
             // little, so the file on disk stays small, and they hold no cells, so only the size
             // can stop the read.
             z.addRepeated("xl/worksheets/sheet1.xml", "<worksheet><sheetData>",
                           std::string(1 << 20, ' '), 1024, "</sheetData></worksheet>");
             return z;
         },
         "part \"xl/worksheets/sheet1.xml\" is larger than 256 MiB uncompressed"},
        {"zip bomb in the shared strings (100 MiB)",
         [] {
             // The cell refers to string 0, so the sheet really depends on the shared strings
             // part.
             HandMadeZip z = withSheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>", "<si><t>a</t></si>");
             // 100 MiB is above the 64 MiB allowed here but below the 256 MiB allowed for a sheet,
             // which shows that the two parts have limits of their own.
             z.addRepeated("xl/sharedStrings.xml", "<sst>", std::string(1 << 20, ' '), 100, "</sst>");
             return z;
         },
         "part \"xl/sharedStrings.xml\" is larger than 64 MiB uncompressed"},
        {"sheet whose size field lies",
         [] {
             HandMadeZip z = withSheet("");
             z.addRepeated("xl/worksheets/sheet1.xml", "<worksheet><sheetData>",
                           std::string(1 << 20, ' '), 10, "</sheetData></worksheet>");
             // The part really unpacks to about 10 MiB, below the size limit. Its first 1000 bytes
             // hold the two opening tags and spaces, not the closing tags, hence the premature end
             // in the expected message.
             z.last().size = 1000;
             return z;
         },
         "part \"xl/worksheets/sheet1.xml\" is not well-formed XML (line 1: Premature end of document.)"},
        {"one text of 20 MiB",
         [] {
             HandMadeZip z = withSheet("");
             // 20 blocks of 1 MiB form a single text above 16 MiB, in a part that is well below
             // 256 MiB. The limit on one text must therefore act by itself.
             z.addRepeated("xl/worksheets/sheet1.xml",
                           "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>",
                           std::string(1 << 20, 'x'), 20, "</t></is></c></row></sheetData></worksheet>");
             return z;
         },
         "part \"xl/worksheets/sheet1.xml\" holds a text or tag larger than 16 MiB"},
        {"more than four million filled cells",
         [] {
             HandMadeZip z = withSheet("");
             std::string row = "<row>";
             // 16000 cells fit within the 16384 columns of the grid, so the width of a row is not
             // what fails.
             for (int i = 0; i < 16000; ++i)
                 row += "<c><v>1</v></c>";
             // 251 rows of 16000 cells are 4016000. With 250 rows the count would be exactly
             // 4000000, which is not yet more than the limit.
             z.addRepeated("xl/worksheets/sheet1.xml", "<worksheet><sheetData>", row + "</row>", 251,
                           "</sheetData></worksheet>");
             return z;
         },
         "the sheet holds more than 4000000 filled cells"},
        {"damaged compressed data",
         [] {
             HandMadeZip z = withSheet("");
             // The many rows make the compressed data long enough for the damage below, which
             // needs at least 95 bytes to stay inside it.
             z.addRepeated("xl/worksheets/sheet1.xml", "<worksheet><sheetData>",
                           "<row><c><v>1</v></c></row>", 5000, "</sheetData></worksheet>");
             // A reference, so the loop changes the entry itself and not a copy.
             std::string &data = z.last().stored;
             // 64 bytes are overwritten from one third onwards. The start stays intact, so
             // unpacking begins normally and meets the damage on the way.
             for (size_t i = data.size() / 3; i < data.size() / 3 + 64; ++i)
                 data[i] = char(0xff);
             return z;
         },
         "part \"xl/worksheets/sheet1.xml\" is damaged and cannot be unpacked"},
        {"shared string index out of range",
         [] { return withSheet("<row r=\"3\"><c r=\"B3\" t=\"s\"><v>7</v></c></row>", "<si><t>a</t></si>"); },
         "cell B3 of part \"xl/worksheets/sheet1.xml\" refers to shared string 7, which does not exist"},
        {"number cell holding text",
         [] { return withSheet("<row r=\"1\"><c r=\"A1\"><v>abc</v></c></row>"); },
         "cell A1 of part \"xl/worksheets/sheet1.xml\" holds \"abc\", which is not a number"},
        // Two values for one cell: whichever were taken, the label could be the wrong one.
        {"a cell given twice", [] { return withSheet("<row r=\"3\"><c r=\"B3\"><v>1</v></c><c r=\"B3\"><v>2</v></c></row>"); },
         "cell B3 of part \"xl/worksheets/sheet1.xml\" is given twice: the sheet is damaged"},
        {"a cell given twice, apart",
         [] {
             // The second B2 stands inside row 3 and two cells after the first. Comparing
             // neighbours, or looking within one row only, would miss it.
             return withSheet("<row r=\"2\"><c r=\"B2\"><v>1</v></c><c r=\"C2\"><v>1</v></c></row>"
                              "<row r=\"3\"><c r=\"A3\"><v>1</v></c><c r=\"B2\"><v>2</v></c></row>");
         },
         "cell B2 of part \"xl/worksheets/sheet1.xml\" is given twice: the sheet is damaged"},
        {"a cell given twice, once with an empty value",
         [] {
             // An empty inline string is a value, unlike a cell with only a style, so the later E4
             // contradicts it. D4 stands between them, out of order, so the last position alone
             // does not reveal the repeat.
             return withSheet("<row r=\"4\"><c r=\"E4\" t=\"inlineStr\"><is><t></t></is></c><c r=\"D4\"><v>1</v></c>"
                              "<c r=\"E4\" t=\"inlineStr\"><is><t>x</t></is></c></row>");
         },
         "cell E4 of part \"xl/worksheets/sheet1.xml\" is given twice: the sheet is damaged"},
        {"a row given twice",
         [] {
             // The empty row 3 separates the two rows numbered 2. The second one's cell has no
             // reference and would fall on A2 again, but the message names the row, not the cell.
             return withSheet("<row r=\"2\"><c r=\"A2\"><v>1</v></c></row><row r=\"3\"/>"
                              "<row r=\"2\"><c><v>2</v></c></row>");
         },
         "row 2 of part \"xl/worksheets/sheet1.xml\" is given twice: the sheet is damaged"},
        {"a row given twice by a row without a number",
         [] { return withSheet("<row r=\"3\"><c><v>1</v></c></row><row r=\"2\"/><row><c><v>2</v></c></row>"); },
         "row 3 of part \"xl/worksheets/sheet1.xml\" is given twice: the sheet is damaged"},
        {"cell reference outside the grid",
         [] { return withSheet("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>"); },
         "part \"xl/worksheets/sheet1.xml\" has a bad cell reference \"XFE1\""},
        {"broken sheet XML", [] { return withSheet("<row r=\"1\"><c r=\"A1\"><v>1</c></row>"); },
         "part \"xl/worksheets/sheet1.xml\" is not well-formed XML (line 1: Opening and ending tag mismatch.)"},
        {"sheet part missing",
         [] {
             HandMadeZip z;
             z.add("xl/workbook.xml", "<workbook xmlns:r=\"r\"><sheets><sheet name=\"barcode_data\" r:id=\"rId2\"/>"
                                      "</sheets></workbook>");
             // The target is relative to the folder of the workbook part, so "worksheets/gone.xml"
             // means "xl/worksheets/gone.xml", the name in the expected message. No such part is
             // added.
             z.add("xl/_rels/workbook.xml.rels",
                   "<Relationships><Relationship Id=\"rId2\" Type=\"t/worksheet\" Target=\"worksheets/gone.xml\"/>"
                   "</Relationships>");
             return z;
         },
         "part \"xl/worksheets/gone.xml\" is missing"},
        {"sheet without relationship",
         [] {
             HandMadeZip z;
             // The sheet is listed with rId5, but the package has no relationships part to resolve
             // it. The failure comes before any sheet part can be named, so the message gives the
             // sheet's name.
             z.add("xl/workbook.xml", "<workbook xmlns:r=\"r\"><sheets><sheet name=\"barcode_data\" r:id=\"rId5\"/>"
                                      "</sheets></workbook>");
             return z;
         },
         "sheet \"barcode_data\" has no part in the package"},
    };
}

class Hostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(Hostile, FailsWithAClearMessage)
{
    const HostileCase &c = GetParam();
    ScopedWorkDir dir(false);
    const QString path = dir.file("hostile.xlsx");
    // Here the package is built and saved, outside the lambda below, so an error while making it
    // cannot be mistaken for one from the reader.
    c.make().save(path);
    // The exact text is compared, not just the exception type: a package refused for another
    // reason than the intended one fails the test.
    EXPECT_EQ(readErrorOf([&] { ReadExcel(path, QStringLiteral("barcode_data")); }),
              QStringLiteral("Cannot open workbook \"%1\": %2").arg(path, QString::fromUtf8(c.reason)));
}

// Without a name function the tests are numbered; the case name still appears in the output
// through PrintTo.
INSTANTIATE_TEST_SUITE_P(HandMade, Hostile, ::testing::ValuesIn(hostileCases()));

} // namespace
