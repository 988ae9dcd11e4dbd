// Findings as a table, as CSV and as clipboard text: quoted as RFC 4180 says, and never a
// formula in the spreadsheet that opens them.
#include "data/FindingsTable.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Passes lists of findings through findingsCsv and findingsTabSeparated and compares the results
// with literal text. The parameterised test varies the value alone, built into a finding whose
// other fields stay fixed, and each case holds two expected spellings because the two formats
// quote differently. CSV puts every field in quotes; the clipboard line quotes a field that holds
// a tab, a line break or a quote.
WorkbookFinding finding(const QString &value, const QString &message)
{
    WorkbookFinding f;
    f.rule = QStringLiteral("format");
    f.row = 7;
    f.column = 1;
    f.address = QStringLiteral("B7");
    f.header = QStringLiteral("Cell sample ID");
    f.value = value;
    f.message = message;
    return f;
}

struct Case {
    const char *name;
    QString value;
    QString csvField;  // as the CSV line holds it
    QString tabField;  // as the clipboard line holds it
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class FindingFields : public ::testing::TestWithParam<Case> {};

TEST_P(FindingFields, StayTextWhereverTheyArePasted)
{
    const Case &c = GetParam();
    const QVector<WorkbookFinding> findings{finding(c.value, QStringLiteral("m"))};
    const QString csv = QString::fromUtf8(findingsCsv(findings).mid(3));
    // The last line also ends in CR LF, so the split gives the header, one record and an empty
    // string: three parts. The bare "\n" and "\r" inside some values do not split.
    const QStringList csvLines = csv.split(QStringLiteral("\r\n"));
    ASSERT_EQ(csvLines.size(), 3) << csv.toStdString();
    EXPECT_EQ(csvLines[1], QStringLiteral("\"error\",\"7\",\"B7\",\"Cell sample ID\",%1,\"format\",\"\",\"\",\"m\"")
                               .arg(c.csvField));
    const QString tab = findingsTabSeparated(findings, false);
    EXPECT_EQ(tab, QStringLiteral("error\t7\tB7\tCell sample ID\t%1\tformat\t\t\tm\n").arg(c.tabField));
}

// A value starting with =, +, -, @, a tab or a carriage return gets an apostrophe in front, inside
// any quotes: +1 becomes '+1. In a=1 the sign is not first, so nothing is added.
INSTANTIATE_TEST_SUITE_P(
    Values, FindingFields,
    ::testing::Values(Case{"Plain", "3A12", "\"3A12\"", "3A12"},
                      Case{"Formula", "=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\"", "\"'=HYPERLINK(\"\"x\"\")\""},
                      Case{"Plus", "+1", "\"'+1\"", "'+1"},
                      Case{"Minus", "-2+3", "\"'-2+3\"", "'-2+3"},
                      Case{"At", "@SUM(A1)", "\"'@SUM(A1)\"", "'@SUM(A1)"},
                      Case{"LeadingTab", "\t=1", "\"'\t=1\"", "\"'\t=1\""},
                      Case{"LeadingCarriageReturn", "\r=1", "\"'\r=1\"", "\"'\r=1\""},
                      Case{"Comma", "a,b", "\"a,b\"", "a,b"},
                      Case{"LineBreak", "a\nb", "\"a\nb\"", "\"a\nb\""},
                      Case{"InnerEquals", "a=1", "\"a=1\"", "a=1"},
                      Case{"Cjk", "样本", "\"样本\"", "样本"}),
    [](const auto &info) { return info.param.name; });

TEST(FindingsTable, CsvHasAHeaderAByteOrderMarkAndCrLfLineEnds)
{
    // The row, column and address stay unset, and an unset row must come out as an empty field,
    // not as a number.
    WorkbookFinding sheet;
    sheet.rule = QStringLiteral("row-limit");
    sheet.value = QStringLiteral("600");
    sheet.message = QStringLiteral("Barcode count have exceed the upper limit");
    const QByteArray csv = findingsCsv({sheet});
    EXPECT_EQ(csv, QByteArray("\xEF\xBB\xBF\"Kind\",\"Row\",\"Cell\",\"Column header\",\"Value as read\",\"Rule\","
                              "\"Padded to\",\"Same as\",\"Message\"\r\n"
                              "\"error\",\"\",\"\",\"\",\"600\",\"row-limit\",\"\",\"\","
                              "\"Barcode count have exceed the upper limit\"\r\n"));
    EXPECT_EQ(findingsCsv({}), QByteArray("\xEF\xBB\xBF\"Kind\",\"Row\",\"Cell\",\"Column header\",\"Value as read\","
                                          "\"Rule\",\"Padded to\",\"Same as\",\"Message\"\r\n"));
}

} // namespace
