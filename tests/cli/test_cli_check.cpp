// orvela-cli check as a process, on workbooks written by libxlsxwriter: every finding of every
// column in one run, the exit status, and the JSON form of the same findings.
#include "TestSupport.h"
#include "WorkbookWriter.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <functional>

#include <gtest/gtest.h>

namespace {

// QStringLiteral builds the string at compile time, so ORVELA_CLI_PATH has to expand to a string
// literal.
const QString kCli = QStringLiteral(ORVELA_CLI_PATH);

// The child runs in the test's current directory. A relative name such as "book.xlsx" therefore
// means the same file to the writer in the test and to the program that reads it.
ProcessResult cli(const QStringList &args)
{
    return runProcess(kCli, args, QDir::currentPath());
}

QStringList outputLines(const QString &out)
{
    // Skipping empty parts drops the piece after the final newline, and turns empty output into an
    // empty list that equals the {} of a case without findings. It also means that a blank line
    // between findings would go unnoticed.
    return out.split('\n', Qt::SkipEmptyParts);
}

// One workbook and what the plain check says about it. Three tests walk the same table: the plain
// one compares the lines, the JSON one compares the two forms of output, and the strict one
// derives its exit status from whether lines is empty.
struct CheckCase {
    const char *name;
    // Writes the workbook at the given path.
    std::function<void(const QString &)> write;
    // Status without --strict: 1 as soon as one line is an error, 0 for warnings alone. The strict
    // test does not use this field.
    int exitCode;
    QStringList lines; // standard output of the plain check, in order; "%1" stands for the path
};

// Starts from n valid rows and lets the callback spoil single cells, so that a finding can be
// traced to a cell the case changed. Index i in the callback is sheet row i + 3: r[0] is row 3 and
// r[500] is row 503.
QVector<WrittenRow> rowsWith(int n, const std::function<void(QVector<WrittenRow> &)> &change)
{
    QVector<WrittenRow> rows = validRows(n);
    change(rows);
    return rows;
}

// Column indices in WrittenRow::values: B is 0 ... H is 6.
enum { B, C, D, E, F, G, H };

// The expected lines are compared as a whole list, so their order is part of each case: findings
// on the whole workbook, then the columns from B to H with rows ascending, then repeated cell
// labels, then repeated bottle labels. Errors and warnings are mixed within that order, not
// grouped by kind.
QVector<CheckCase> checkCases()
{
    return {
        {"clean", [](const QString &p) { writeLabelWorkbook(p, validRows(4)); }, 0, {}},
        {"faults in every column, reported column by column in batch order, rows in order",
         [](const QString &p) {
             // The faults are set out of sheet order on purpose to the result: r[2] in column B is
             // written before r[0], yet B3 must be reported before B5. "3A12-001" has the full 8
             // characters, so only its hyphen can be the fault.
             writeLabelWorkbook(p, rowsWith(6, [](QVector<WrittenRow> &r) {
                                    r[2].values[B] = "3A12-001";
                                    r[0].values[B] = "";
                                    r[1].values[C] = "12a";
                                    r[3].values[D] = "AB";
                                    r[5].values[E] = "X-1";
                                    r[4].values[F] = "B70000012";
                                    r[2].values[G] = "YY";
                                    r[4].values[H] = "Stability run, freezer B, rack 12";
                                }));
         },
         1,
         {"error: B3 [Cell sample ID] is empty; a value is needed",
          "error: B5 [Cell sample ID] \"3A12-001\" has characters other than letters and digits",
          "error: C4 [Method ID] \"12a\" has characters other than digits",
          "error: D6 [OP] \"AB\" has 2 characters; at most 1",
          "error: F7 [Bottle sample ID] \"B70000012\" has 9 characters; at most 8",
          "error: E8 [Cell user] \"X-1\" has characters other than letters and digits",
          "error: G5 [Bottle user] \"YY\" has 2 characters; at most 1",
          "error: H7 [User info] \"Stability run, freezer B, rack 12\" has 33 characters; at most 30"}},
        {"padding is a warning that names the padded value; the method ID pads silently",
         [](const QString &p) {
             // Widths seen here are 8 for the sample IDs and 1 for OP. The "12" in C5 is short as
             // well but gives no line, and with nothing but warnings left the status stays 0.
             writeLabelWorkbook(p, rowsWith(3, [](QVector<WrittenRow> &r) {
                                    r[0].values[B] = "123";
                                    r[1].values[D] = "";
                                    r[2].values[F] = "7";
                                    r[2].values[C] = "12";
                                }));
         },
         0,
         {"warning: B3 [Cell sample ID] \"123\" has 3 characters; padded with zeros to \"00000123\"",
          "warning: D4 [OP] is empty; it becomes \"0\"",
          "warning: F5 [Bottle sample ID] \"7\" has 1 character; padded with zeros to \"00000007\""}},
        {"duplicate labels name both rows, padding included, faulty rows left out",
         [](const QString &p) {
             writeLabelWorkbook(p, rowsWith(6, [](QVector<WrittenRow> &r) {
                                    // Copying the whole row repeats both labels, so row 5 is
                                    // reported twice: B5:E5 against row 3 and F5:G5 against row 3.
                                    r[2].values = r[0].values;                 // row 5 repeats row 3
                                    r[3].values[F] = r[1].values[F];           // row 6: bottle of row 4
                                    // Rows 7 and 8 differ as typed and match only after padding:
                                    // "1" becomes "00000001", and with "001", "A" and "Q" both
                                    // give 00000001001AQ. Only B7 gets the padding warning, since
                                    // B8 is already full length.
                                    r[4].values[B] = "1";                      // row 7 and row 8 both
                                    r[5].values[B] = "00000001";               // become 00000001
                                    r[4].values[C] = r[5].values[C] = "001";
                                    r[4].values[D] = r[5].values[D] = "A";
                                    r[4].values[E] = r[5].values[E] = "Q";
                                    // The fault takes row 4 out of the cell label comparison only.
                                    // Its bottle label still counts, which is why F6:G6 is
                                    // reported as the same as F4:G4.
                                    r[1].values[E] = "##";                     // row 4: no cell label
                                }));
         },
         1,
         {"warning: B7 [Cell sample ID] \"1\" has 1 character; padded with zeros to \"00000001\"",
          "error: E4 [Cell user] \"##\" has characters other than letters and digits",
          "warning: B5:E5 cell label \"3A000000001AXY\" is the same as in B3:E3",
          "warning: B8:E8 cell label \"00000001001AQ\" is the same as in B7:E7",
          "warning: F5:G5 bottle label \"B7000000Y\" is the same as in F3:G3",
          "warning: F6:G6 bottle label \"B7000001Y\" is the same as in F4:G4"}},
        {"characters a label cannot draw: named as U+XXXX, before any other rule of the column; Hangul, "
         "emoji (with a joiner and a variation selector), line breaks and tabs are drawn",
         [](const QString &p) {
             // The writer leaves "_xHHHH_" as it is, so the reader decodes it as the escape Excel writes.
             writeLabelWorkbook(p, rowsWith(9, [](QVector<WrittenRow> &r) {
                                    // A surrogate without its partner cannot be written as valid
                                    // UTF-8, so it goes in as an escape. D800 is followed by a
                                    // space here, and DC00 in the next row has no high half before
                                    // it.
                                    r[0].values[H] = "_xD800_ after a lone high surrogate";
                                    r[1].values[H] = "low _xDC00_";
                                    r[2].values[G] = "_x0000_";
                                    // The bytes C2 85 are UTF-8 for U+0085. The cell holds two
                                    // control characters, but the expected message names just the
                                    // first, U+0007, while the quoted value shows both as escapes.
                                    r[3].values[H] = QString::fromUtf8("bell \x07 and C1 \xC2\x85");
                                    r[4].values[E] = QString::fromUtf8("\u0915");          // Devanagari: no font
                                    // Seven ASCII characters and the Thai one make 8, so the
                                    // length is right and padding plays no part in the result.
                                    r[5].values[B] = QString::fromUtf8("3A12300\u0E01");   // Thai: no font
                                    r[6].values[H] = QString::fromUtf8("\uD55C\uAE00 \U0001F9EA \U0001F44D\U0001F3FD "
                                                                       "\U0001F469\u200D\U0001F52C \u2764\uFE0F");
                                    // CR, LF and tab are control characters too, but unlike U+0007
                                    // above they must give no finding.
                                    r[7].values[H] = QString::fromUtf8("two\r\nlines\tand a tab");
                                    // This emoji takes two UTF-16 units, yet G11 must pass a
                                    // column that allows 1 character. The limit therefore cannot
                                    // be a plain QString::size(), and column G does not share the
                                    // letters-and-digits rule of column E.
                                    r[8].values[G] = QString::fromUtf8("\U0001F9EA");
                                }));
         },
         1,
         {"error: B8 [Cell sample ID] \"3A12300\u0E01\" cannot be drawn on the label: it holds U+0E01, which no "
          "font of the program draws",
          "error: E7 [Cell user] \"\u0915\" cannot be drawn on the label: it holds U+0915, which no font of the "
          "program draws",
          "error: G5 [Bottle user] \"\\u0000\" cannot be drawn on the label: it holds U+0000, a control character",
          "error: H3 [User info] \"\\ud800 after a lone high surrogate\" cannot be drawn on the label: it holds "
          "U+D800, a lone surrogate",
          "error: H4 [User info] \"low \\udc00\" cannot be drawn on the label: it holds U+DC00, a lone surrogate",
          "error: H6 [User info] \"bell \\u0007 and C1 \\u0085\" cannot be drawn on the label: it holds U+0007, "
          "a control character"}},
        {"500 data rows pass", [](const QString &p) { writeLabelWorkbook(p, validRows(500)); }, 0, {}},
        {"501 data rows exceed the limit; the rows are still checked",
         [](const QString &p) {
             // The fault sits in the very last row, index 500 or sheet row 503, which proves that
             // checking does not stop at row 500 once the limit error is given.
             writeLabelWorkbook(p, rowsWith(501, [](QVector<WrittenRow> &r) { r[500].values[G] = "ZZ"; }));
         },
         1,
         {"error: Barcode count have exceed the upper limit",
          "error: G503 [Bottle user] \"ZZ\" has 2 characters; at most 1"}},
        {"headers only", [](const QString &p) { writeLabelWorkbook(p, {}); }, 1, {"error: No Valid data in excel"}},
        {"no sheet barcode_data", [](const QString &p) { writeLabelWorkbook(p, validRows(2), "plates"); }, 1,
         {"error: Workbook \"%1\" has no sheet \"barcode_data\""}},
        {"an error cell",
         [](const QString &p) { QFile::copy(ORVELA_FIXTURES_DIR "/xlsx/opx_error_label.xlsx", p); }, 1,
         {"error: B3 [Cell sample ID] \"#N/A\" is an error cell, not a value"}},
        {"no such file", [](const QString &) {}, 1, {"error: Cannot open workbook \"%1\": no such file"}},
    };
}

TEST(CliCheck, ReportsEveryFindingOfTheWorkbookInOneRun)
{
    ScopedWorkDir work;
    int n = 0;
    for (const CheckCase &c : checkCases()) {
        SCOPED_TRACE(c.name);
        // A new number per case gives each its own file, so the "no such file" case, which writes
        // nothing, does not find the workbook of an earlier case.
        const QString book = work.file(QStringLiteral("book%1.xlsx").arg(++n));
        c.write(book);
        const ProcessResult r = cli({"check", book});
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out.toStdString() << r.err.toStdString();
        // Only lines with "%1" go through arg(), because QString::arg() logs a warning when the
        // string has no place marker.
        QStringList expected;
        for (const QString &line : c.lines)
            expected << (line.contains("%1") ? line.arg(book) : line);
        EXPECT_EQ(outputLines(r.out), expected);
        // The summary goes to standard error, which leaves standard output to the findings alone.
        // It is required even when the workbook cannot be opened, and the optional "s" lets counts
        // of one read correctly.
        EXPECT_TRUE(QRegularExpression("^orvela-cli: .*: \\d+ data rows? checked, \\d+ errors?, \\d+ warnings?\\n$")
                        .match(r.err).hasMatch())
            << r.err.toStdString();
        EXPECT_TRUE(QDir(".").entryList({"*.pdf"}).isEmpty()) << "the check draws nothing";
        EXPECT_FALSE(QFileInfo::exists("tmp"));
    }
}

TEST(CliCheck, JsonHoldsTheSameFindingsAsTheText)
{
    ScopedWorkDir work;
    int n = 0;
    for (const CheckCase &c : checkCases()) {
        SCOPED_TRACE(c.name);
        const QString book = work.file(QStringLiteral("book%1.xlsx").arg(++n));
        c.write(book);
        const ProcessResult text = cli({"check", book});
        const ProcessResult json = cli({"check", "--json", book});
        EXPECT_EQ(json.exitCode, text.exitCode);
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(json.out.toUtf8(), &error);
        // ASSERT ends the whole test here, not just this case, as the loop below would have
        // nothing meaningful to read from a failed parse.
        ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        ASSERT_TRUE(doc.isArray());
        QStringList fromJson;
        for (const QJsonValue &v : doc.array()) {
            const QJsonObject o = v.toObject();
            // contains() is also true for a key whose value is null, so the keys must be present
            // even in findings that belong to no cell.
            for (const char *key : {"address", "row", "column", "kind", "rule", "value", "message"})
                EXPECT_TRUE(o.contains(key)) << key;
            // Rebuilds the text line from the JSON, for example "error" and "D6 [OP] ..." give
            // "error: D6 [OP] ...". The comparison after the loop then covers wording, number and
            // order at once.
            fromJson << o["kind"].toString() + ": " + o["message"].toString();
            // Findings on the workbook as a whole, such as the row limit or a missing sheet, have
            // no cell. Row and column must then be null together with the address, and the cell
            // checks below are skipped.
            if (o["address"].isNull()) {
                EXPECT_TRUE(o["row"].isNull());
                EXPECT_TRUE(o["column"].isNull());
                continue;
            }
            // The address is the column letter and the row, alone or as a range over one row.
            const QString address = o["address"].toString();
            const QString cell = o["column"].toString() + QString::number(o["row"].toInt());
            // The colon matters: for column B and row 5, "B5:E5" is accepted but "B50" is not.
            EXPECT_TRUE(address == cell || address.startsWith(cell + ":")) << address.toStdString();
            EXPECT_TRUE(o["message"].toString().startsWith(address));
            EXPECT_TRUE(o["kind"] == "error" || o["kind"] == "warning");
        }
        EXPECT_EQ(fromJson, outputLines(text.out));
    }
}

// --strict: a script's gate that warnings fail too. The exit status is 1 for any finding, 0 only
// for a workbook with none; the findings are those of the plain check.
TEST(CliCheck, StrictFailsOnWarningsAsOnErrors)
{
    ScopedWorkDir work;
    int n = 0;
    for (const CheckCase &c : checkCases()) {
        SCOPED_TRACE(c.name);
        const QString book = work.file(QStringLiteral("book%1.xlsx").arg(++n));
        c.write(book);
        const ProcessResult plain = cli({"check", book});
        // Strict mode is run with both output forms, to show that --json does not change the exit
        // status.
        for (const QStringList &options : {QStringList{"--strict"}, QStringList{"--json", "--strict"}}) {
            const ProcessResult strict = cli(QStringList{"check"} + options + QStringList{book});
            // Derived from the lines, not from exitCode: the padding case has exitCode 0 but three
            // warnings, so it must give 1 here, while the clean and the 500-row workbooks stay at
            // 0.
            EXPECT_EQ(strict.exitCode, c.lines.isEmpty() ? 0 : 1) << options.join(' ').toStdString();
            if (!options.contains("--json")) {
                EXPECT_EQ(strict.out, plain.out);
            }
        }
    }
}

TEST(CliCheck, JsonFieldsOfEachKindOfFinding)
{
    ScopedWorkDir work;
    writeLabelWorkbook("book.xlsx", rowsWith(3, [](QVector<WrittenRow> &r) {
                           r[0].values[B] = "12";
                           r[1].values[H] = "Stability run, freezer B, rack 12";
                           // Row 5 repeats row 3 with its short ID, which makes five findings: [0]
                           // B3 padded, [1] B5 padded, [2] H4 too long, [3] B5:E5 and [4] F5:G5
                           // repeated. The indices used below rest on this order.
                           r[2].values = r[0].values;
                       }));
    // The option stands after the workbook here and before it in the other tests; both orders must
    // work.
    const ProcessResult r = cli({"check", "book.xlsx", "--json"});
    ASSERT_EQ(r.exitCode, 1) << r.out.toStdString();
    const QJsonArray findings = QJsonDocument::fromJson(r.out.toUtf8()).array();
    ASSERT_EQ(findings.size(), 5) << r.out.toStdString();
    const QJsonObject padded = findings[0].toObject();
    EXPECT_EQ(padded["address"], "B3");
    EXPECT_EQ(padded["row"], 3);
    EXPECT_EQ(padded["column"], "B");
    EXPECT_EQ(padded["kind"], "warning");
    EXPECT_EQ(padded["rule"], "auto-completed");
    EXPECT_EQ(padded["value"], "12");
    EXPECT_EQ(padded["padded"], "00000012");
    EXPECT_EQ(padded["header"], "Cell sample ID");
    const QJsonObject tooLong = findings[2].toObject();
    EXPECT_EQ(tooLong["address"], "H4");
    EXPECT_EQ(tooLong["kind"], "error");
    EXPECT_EQ(tooLong["rule"], "too-long");
    EXPECT_EQ(tooLong["value"], "Stability run, freezer B, rack 12");
    EXPECT_EQ(tooLong["message"], "H4 [User info] \"Stability run, freezer B, rack 12\" has 33 characters; at most 30");
    const QJsonObject duplicate = findings[3].toObject();
    EXPECT_EQ(duplicate["address"], "B5:E5");
    EXPECT_EQ(duplicate["sameAs"], "B3:E3");
    EXPECT_EQ(duplicate["rule"], "duplicate-cell-label");
    // The value is the label after padding, not the cells as typed: 00000012, 001, A and XY
    // joined.
    EXPECT_EQ(duplicate["value"], "00000012001AXY");
    EXPECT_EQ(findings[4].toObject()["rule"], "duplicate-bottle-label");

    writeLabelWorkbook("big.xlsx", validRows(501));
    const QJsonArray limit = QJsonDocument::fromJson(cli({"check", "--json", "big.xlsx"}).out.toUtf8()).array();
    ASSERT_EQ(limit.size(), 1);
    EXPECT_EQ(limit[0].toObject()["rule"], "row-limit");
    // The row count is given as a string, like the cell values in the other findings.
    EXPECT_EQ(limit[0].toObject()["value"], "501");
    EXPECT_TRUE(limit[0].toObject()["address"].isNull());
}

// The batch run stops at the first faulty column; the check's findings of that column are the
// cells the batch reports, in the same order.
TEST(CliCheck, AgreesWithTheBatchLoaderOnTheFirstFaultyColumn)
{
    ScopedWorkDir work;
    // B7 is merely padded, so the batch goes on to column D, reports its cells including the empty
    // D5, and stops there. The fault in G4 is one that only the check can reach.
    writeLabelWorkbook("book.xlsx", rowsWith(5, [](QVector<WrittenRow> &r) {
                           r[0].values[D] = "#";
                           r[2].values[D] = "";
                           r[3].values[D] = "OP";
                           r[4].values[B] = "3A1";
                           r[1].values[G] = "XX";
                       }));
    const ProcessResult batch = cli({"batch", "book.xlsx"});
    ASSERT_EQ(batch.exitCode, 1);
    QStringList batchCells;
    // Batch lines name the column by number, counted from 1: "Row 7, Column 2 " becomes 'A' + 2 -
    // 1, that is B, and so "B7". Lines of any other shape are passed over.
    const QRegularExpression report("Row (\\d+), Column (\\d+) ");
    for (const QString &line : outputLines(batch.out)) {
        const auto m = report.match(line);
        if (m.hasMatch())
            batchCells << QChar('A' + m.captured(2).toInt() - 1) + m.captured(1);
    }
    EXPECT_EQ(batchCells, (QStringList{"B7", "D3", "D5", "D6"}));

    QStringList checkCells;
    for (const QJsonValue &v : QJsonDocument::fromJson(cli({"check", "--json", "book.xlsx"}).out.toUtf8()).array())
        checkCells << v.toObject()["address"].toString();
    EXPECT_EQ(checkCells, (QStringList{"B7", "D3", "D5", "D6", "G4"})) << "and the columns after it";
}

// A sheet filled down far past the row limit (a column dragged to the end of the sheet): the
// limit error, the first rows checked as far as ten batch runs take, and the rest named as not
// checked, so that the findings, the time and the memory stay bounded.
TEST(CliCheck, SheetFilledDownFarPastTheLimitIsCheckedOnlyAsFarAsItHelps)
{
    ScopedWorkDir work;
    // Only the cell sample ID is filled. The missing method ID and bottle sample ID are errors, so
    // no row has a complete label, and 5000 identical rows add no duplicate warnings.
    writeFilledDownWorkbook("tall.xlsx", {{"3A123001", "", "", "", "", "", ""}}, 20000);

    const ProcessResult r = cli({"check", "tall.xlsx"});
    EXPECT_EQ(r.exitCode, 1);
    const QStringList lines = outputLines(r.out);
    // 15002 lines: the limit and the not-checked notice, then three per row. As errors that is 1 +
    // 2 * 5000 = 10001, as warnings 1 + 5000 = 5001, the numbers the summary must show.
    ASSERT_EQ(lines.size(), 2 + 3 * 5000) << "per checked row: method ID, OP and bottle sample ID";
    EXPECT_EQ(lines[0], "error: Barcode count have exceed the upper limit");
    EXPECT_EQ(lines[1], "warning: Rows 5003 to 20002 are not checked: the check stops after 5000 data rows, ten times "
                        "what one batch run takes");
    EXPECT_EQ(lines[2], "error: C3 [Method ID] is empty; digits are needed");
    // Data starts in row 3, so the 5000th row is 5002. Columns G and H are empty too but give no
    // finding, which leaves column F last.
    EXPECT_EQ(lines.last(), "error: F5002 [Bottle sample ID] is empty; a value is needed");
    EXPECT_EQ(r.err, "orvela-cli: tall.xlsx: 20000 data rows, the first 5000 checked, 10001 errors, 5001 warnings\n");

    const ProcessResult json = cli({"check", "--json", "tall.xlsx"});
    const QJsonArray findings = QJsonDocument::fromJson(json.out.toUtf8()).array();
    ASSERT_EQ(findings.size(), lines.size());
    const QJsonObject notChecked = findings[1].toObject();
    EXPECT_EQ(notChecked["rule"], "not-checked");
    EXPECT_EQ(notChecked["kind"], "warning");
    // Rows 5003 to 20002, both included, are 15000.
    EXPECT_EQ(notChecked["value"], "15000");
    EXPECT_TRUE(notChecked["address"].isNull());
}

TEST(CliCheck, UsageErrorsGiveExitTwo)
{
    ScopedWorkDir work;
    // No workbook, two workbooks, and an unknown option. None of the named files is created, yet
    // the status must be 2 and not the 1 of a missing file, so the arguments have to be judged
    // before a workbook is opened.
    const QStringList cases[] = {{"check"}, {"check", "a.xlsx", "b.xlsx"}, {"check", "--colour", "a.xlsx"}};
    for (const QStringList &args : cases) {
        const ProcessResult r = cli(args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_TRUE(isUsageError(r.err)) << r.err.toStdString();
    }
    const ProcessResult help = cli({"--help"});
    EXPECT_TRUE(help.out.contains("check WORKBOOK.xlsx [--json]"));
    EXPECT_TRUE(help.out.contains("warnings alone")) << "the help says what warnings give";
}

} // namespace
