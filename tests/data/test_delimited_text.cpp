// Delimited text files read into a sheet: RFC 4180 quoting, the delimiter, the encodings, and a
// note naming the line of every fault.
#include "KindsTestHelpers.h"
#include "TestSupport.h"
#include "data/delimitedText.h"
#include "data/xlsxSheet.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// "rule@line" of each note.
QStringList notesOf(const xlsx::SheetTable &table)
{
    QStringList out;
    for (const xlsx::SheetNote &n : table.notes())
        out << n.rule + QLatin1Char('@') + QString::number(n.line);
    return out;
}

void expectRows(const xlsx::SheetTable &table, const QVector<QStringList> &rows)
{
    // A failed ASSERT leaves just this helper, so the caller goes on with its own checks.
    ASSERT_EQ(table.rows(), rows.size());
    for (int r = 0; r < rows.size(); ++r) {
        // Runs to the wider of the expected row and the table. value(c) is empty past the end of
        // the row, so short rows must read as empty text cells, and surplus fields show up as
        // failures.
        for (int c = 0; c < std::max<int>(rows[r].size(), table.cols()); ++c) {
            const CellValue cell = table.cell(r, c);
            EXPECT_EQ(cell.kind, CellValue::Kind::Text);
            EXPECT_EQ(cell.text, rows[r].value(c)) << "row " << r << ", field " << c;
        }
    }
}

QByteArray utf16(const QString &text, bool littleEndian)
{
    QByteArray out = littleEndian ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
    // Works on UTF-16 code units: € is U+20AC and becomes AC 20 in little-endian order, 20 AC in
    // big-endian.
    for (const QChar c : text) {
        const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
        out += littleEndian ? lo : hi;
        out += littleEndian ? hi : lo;
    }
    return out;
}

struct TextCase {
    const char *name;
    QByteArray bytes;
    char delimiter; // 0: detected
    QVector<QStringList> rows;
    QStringList notes;
};

void PrintTo(const TextCase &c, std::ostream *os)
{
    *os << c.name;
}

class TextForms : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextForms, FieldsAsWrittenAndEveryFaultNamedByLine)
{
    const TextCase &c = GetParam();
    // A delimiter of 0 becomes the null QChar, the same value as QChar(), which asks for
    // detection.
    const auto table = xlsx::parseDelimitedText(c.bytes, QChar(c.delimiter), QLatin1Char(','));
    expectRows(*table, c.rows);
    EXPECT_EQ(notesOf(*table), c.notes);
}

const QString kUmlauts = QString::fromUtf8("ä€");

INSTANTIATE_TEST_SUITE_P(
    Files, TextForms,
    ::testing::Values(
        TextCase{"spreadsheet export: BOM, semicolons, CRLF", "\xEF\xBB\xBFNo.;ID\r\n1;\"a;b\"\r\n", 0,
                 {{"No.", "ID"}, {"1", "a;b"}}, {}},
        TextCase{"quoted line breaks and doubled quotes", "a,b\n\"x\r\ny\",\"say \"\"hi\"\"\"\nz,w\n", 0,
                 {{"a", "b"}, {"x\r\ny", "say \"hi\""}, {"z", "w"}}, {}},
        TextCase{"numbers stay as written", "h,,,,\nh,,,,\n00123,1e5,0.50, 7 ,=1+1\n", 0,
                 {{"h"}, {"h"}, {"00123", "1e5", "0.50", " 7 ", "=1+1"}}, {}},
        TextCase{"tab detected", "a\tb\tc,d\n1\t2\t3,4\n", 0, {{"a", "b", "c,d"}, {"1", "2", "3,4"}}, {}},
        TextCase{"delimiter given", "a\tb,c\n1\t2,3\n", ',', {{"a\tb", "c"}, {"1\t2", "3"}}, {}},
        TextCase{"lone CR line ends, no final line end", "a,b\rc,", 0, {{"a", "b"}, {"c", ""}}, {}},
        TextCase{"UTF-16 LE with BOM", utf16(QStringLiteral("a;") + kUmlauts + QStringLiteral("\r\n1;2\r\n"), true), 0,
                 {{"a", kUmlauts}, {"1", "2"}}, {}},
        TextCase{"UTF-16 BE with BOM", utf16(QStringLiteral("a\t") + kUmlauts + QStringLiteral("\n"), false), 0,
                 {{"a", kUmlauts}}, {}},
        TextCase{"Windows-1252", "a,b\nc,\xE4\x80\n", 0, {{"a", "b"}, {"c", kUmlauts}}, {"encoding@2"}},
        TextCase{"invalid UTF-8 after a UTF-8 BOM", "\xEF\xBB\xBF" "a,b\nc,d\n\"e\n\",\xC3\x28\n", 0,
                 {{"a", "b"}, {"c", "d"}, {"e\n", QString::fromUtf8("\xEF\xBF\xBD(")}}, {"invalid-utf8@4"}},
        TextCase{"ragged rows; blank lines are no rows of data", "h1,h2,h3\nh,,\n1,2,3\n4,5\n\n6,7,8,9\n\n", 0,
                 {{"h1", "h2", "h3"}, {"h"}, {"1", "2", "3"}, {"4", "5"}, {}, {"6", "7", "8", "9"}},
                 {"ragged-row@4", "ragged-row@6"}},
        TextCase{"unclosed quote", "a,b\n1,\"open\n2,3\n", 0, {{"a", "b"}, {"1", "open\n2,3\n"}},
                 {"unclosed-quote@2"}},
        TextCase{"NUL byte", QByteArray("a,b\nc,d\0e\n", 10), 0, {{"a", "b"}, {"c", QString("d") + QChar(0) + "e"}},
                 {"nul-byte@2"}},
        TextCase{"text after a closing quote", "a,b\n\"x\"y,z\n", 0, {{"a", "b"}, {"xy", "z"}},
                 {"text-after-quote@2"}}),
    [](const auto &info) {
        // gtest names allow only letters, digits and underscores, so blanks and punctuation are
        // replaced. The cast keeps a negative char from reaching isalnum, which is undefined for
        // it.
        std::string n = info.param.name;
        for (char &ch : n)
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return n;
    });

TEST(DelimitedText, PythonCsvModuleFieldsReadBackExactly)
{
    QFile json(kindFixture("python_tricky.json"));
    ASSERT_TRUE(json.open(QIODevice::ReadOnly));
    QVector<QStringList> rows;
    for (const QJsonValue &row : QJsonDocument::fromJson(json.readAll()).array())
        rows.append(row.toVariant().toStringList());
    const auto table = xlsx::readDelimitedText(kindFixture("python_tricky.csv"), QChar());
    expectRows(*table, rows);
    EXPECT_TRUE(table->notes().empty());
}

TEST(DelimitedText, ManyFaultsAreCountedAfterTheFirstTwenty)
{
    QByteArray bytes = "a,b\nc,d\n";
    for (int i = 0; i < 25; ++i)
        bytes += "1,2,3\n";
    const auto table = xlsx::parseDelimitedText(bytes, QChar(), QLatin1Char(','));
    ASSERT_EQ(table->notes().size(), 21u);
    EXPECT_EQ(table->notes()[19].line, 22);
    EXPECT_EQ(table->notes()[20].message, QStringLiteral("5 more lines have the same fault (ragged-row)"));
}

TEST(DelimitedText, CellsNamedByLineAndField)
{
    const auto table = xlsx::parseDelimitedText("a,b\n\"x\ny\",z\nc,d\n", QChar(), QLatin1Char(','));
    EXPECT_EQ(table->address(2, 1), QStringLiteral("line 4, field 2"));
    EXPECT_EQ(table->rowRange(2, 1, 4), QStringLiteral("line 4, fields 2 to 5"));
}

} // namespace
