// Text conversion of cells, the report messages, and the rule of each label column, one cell at
// a time through a real workbook.
#include "TestSupport.h"
#include "XlsxTestHelpers.h"
#include "data/barcodeData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace {

struct ConversionCase {
    CellValue cell;
    bool converted;
    const char *text;
};

// Shows just the input cell, through the CellValue overload; gtest would otherwise dump the struct
// as raw bytes.
void PrintTo(const ConversionCase &c, std::ostream *os)
{
    PrintTo(c.cell, os);
}

class Conversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, GivesFlagAndText)
{
    const ConversionCase &c = GetParam();
    const auto [converted, text] = dataPreHandle(c.cell);
    EXPECT_EQ(converted, c.converted);
    EXPECT_EQ(text, QString::fromUtf8(c.text));
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Fractions are cut toward zero, not rounded: 12.7 gives 12, -3.9 gives -3, and -0.5 gives 0
// without a minus sign. 1e20 lies beyond a 64-bit integer, so its digits cannot come from a cast
// to qint64. The literal 9007199254740993 is 2^53 + 1, which a double cannot hold, so the value is
// already 9007199254740992 before the conversion sees it. NaN, the infinities and error cells are
// refused with an empty text.
INSTANTIATE_TEST_SUITE_P(
    Cells, Conversion,
    ::testing::Values(ConversionCase{T(" 3A 12 "), true, " 3A 12 "}, ConversionCase{T(""), true, ""},
                      ConversionCase{I(1), true, "1"}, ConversionCase{I(0), true, "0"},
                      ConversionCase{I(-42), true, "-42"}, ConversionCase{N(123), true, "123"},
                      ConversionCase{N(12.7), true, "12"}, ConversionCase{N(-3.9), true, "-3"},
                      ConversionCase{N(-0.5), true, "0"}, ConversionCase{N(-0.0), true, "0"},
                      ConversionCase{N(1e20), true, "100000000000000000000"},
                      ConversionCase{N(9007199254740993.0), true, "9007199254740992"},
                      ConversionCase{N(-123456789012.9), true, "-123456789012"},
                      ConversionCase{N(45293.12783564815), true, "45293"},
                      ConversionCase{N(kNaN), false, ""}, ConversionCase{N(kInf), false, ""},
                      ConversionCase{N(-kInf), false, ""}, ConversionCase{Err("#N/A", 42), false, ""},
                      ConversionCase{Err("#DIV/0!", 7), false, ""}));

TEST(Conversion, LargestNumberInFullDigits)
{
    const auto [converted, text] = dataPreHandle(N(1e308));
    EXPECT_TRUE(converted);
    // 1e308 is a 1 followed by 308 zeros, hence 309 digits. The nearest double differs a little
    // from that power of ten, so the nonzero digits from the 18th place on show that the exact
    // stored value is written out.
    EXPECT_EQ(text.size(), 309);
    EXPECT_TRUE(text.startsWith(QLatin1String("1000000000000000010979")));
}

// Row and column are indexes from 0, the row counted from the first data row. The message counts
// from 1 and includes the two header rows, so row 0, col 1 reads Row 3, Column 2.
struct ReportCase {
    int row;
    int col;
    // E, M, S and F select the wording; another letter, such as X, gives the unknown error text
    // and counts as a fault.
    const char *type;
    const char *message;
    bool stillValid;
};

void PrintTo(const ReportCase &c, std::ostream *os)
{
    *os << c.message;
}

class Reports : public ::testing::TestWithParam<ReportCase> {};

TEST_P(Reports, ComposeTheMessageAndClearValidityForFaults)
{
    const ReportCase &c = GetParam();
    RecordingMaster master;
    BarcodeData record(&master, QStringLiteral("x.xlsx"));
    EXPECT_EQ(record.reportDataValidity(c.row, c.col, QString::fromLatin1(c.type)), QString::fromUtf8(c.message));
    EXPECT_EQ(record.isDataValid, c.stillValid);
    // The composed text is just returned; writing it is left to the caller, so the master must
    // still have no lines.
    EXPECT_TRUE(master.lines().isEmpty());
}

// S stands for a warning and must leave isDataValid true, while the other letters clear it.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Reports,
    ::testing::Values(ReportCase{0, 1, "E", "Row 3, Column 2 is empty!", false},
                      ReportCase{2, 7, "M", "Row 5, Column 8 has more bypes!", false},
                      ReportCase{0, 3, "S", "Row 3, Column 4 is auto-completed!", true},
                      ReportCase{497, 5, "F", "Row 500, Column 6 is invalid format!", false},
                      ReportCase{1, 2, "X", "Row 4, Column 3 unknown error, please check!", false}));

// The rule cases of lxw_rules.xlsx: sheet "B" to "H" holds its column's cases, one per data row,
// every other cell of the row valid.
struct RuleCase {
    // Becomes the last part of the gtest name, so it may hold only letters, digits and underscores
    // and must be unique.
    const char *name;
    int col;            // 1 = B ... 7 = H
    int row;            // data row index within the column's sheet
    CellValue input;    // the cell as the workbook holds it
    const char *text;   // the entry the record holds afterwards; nullptr: absent (column H)
    const char *kind;   // line kind of the report: "e", "w", or "" for none
    const char *ending; // message ending of the report
};

void PrintTo(const RuleCase &c, std::ostream *os)
{
    *os << c.name;
}

std::optional<QString> entryOf(const BarcodeData &r, int col, int row)
{
    // Indexed by the sheet column, so slot 0 is a placeholder for column A. H is kept apart
    // because its entries are optional. value() answers a row past the end with an empty string,
    // or with nullopt for user_info, instead of failing on the index.
    const QStringList *lists[] = {nullptr, &r.cell_sample_id, &r.cell_method_id, &r.cell_op, &r.cell_user,
                                  &r.bot_sample_id, &r.bot_user};
    if (col < COL_USER_INFO)
        return lists[col]->value(row);
    return r.user_info.value(row);
}

// The loader's report lines about one cell, as "kind|message".
QStringList reportsAbout(const RecordingMaster &master, int row, int col)
{
    // The blank at the end closes the column number, so that a prefix for Column 1 would not match
    // Column 12.
    const QString prefix = QStringLiteral("Row %1, Column %2 ").arg(row + 3).arg(col + 1);
    QStringList reports;
    for (const RecordingMaster::Line &line : master.lines()) {
        if (line.message.startsWith(prefix))
            reports << line.type + QLatin1Char('|') + line.message;
    }
    return reports;
}

class ColumnRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ColumnRules, ConvertCheckPadAndReport)
{
    const RuleCase &c = GetParam();
    RecordingMaster master;
    // The sheet is named after the column under test: 'A' + 1 selects sheet B, 'A' + 7 sheet H.
    BarcodeData record(&master, fixture("lxw_rules.xlsx"), QString(QChar('A' + c.col)));
    // The pass runs over the whole sheet, so faulty cells in other rows are reported as well;
    // reportsAbout then keeps the lines about this cell.
    record.checkValidity();
    ASSERT_NE(record.sheet_r, nullptr);
    // Two header rows precede the data, so data row 0 is sheet row 2 counted from 0. Comparing the
    // raw cell first ties the case to the fixture: if one of them changes alone, the test stops
    // here and not with a misleading rule failure.
    ASSERT_EQ(record.sheet_r->get_value_of_cell(c.row + 2, c.col), c.input) << "the fixture holds another case";

    QStringList expected;
    if (*c.kind)
        expected << QStringLiteral("%1|Row %2, Column %3 %4")
                        .arg(c.kind).arg(c.row + 3).arg(c.col + 1).arg(QString::fromUtf8(c.ending));
    EXPECT_EQ(reportsAbout(master, c.row, c.col), expected);
    const std::optional<QString> entry = entryOf(record, c.col, c.row);
    EXPECT_EQ(entry, c.text ? std::optional<QString>(QString::fromUtf8(c.text)) : std::nullopt);
}

// Exactly at the length limit of column H; the same text with an exclamation mark has 31
// characters and is refused.
const char *const k30 = "User information, thirty chars";

// A number is cut before it is padded: 12.7 in B becomes 12, then 00000012. Text of the wrong form
// is not padded, so -5 and ½ stay as they are and fail. Column C pads without a warning, and the
// superscripts ²³ count as digits and become 0²³. Length is counted in characters: 𝐀𝐁𝐂𝐃ABCD has 12
// UTF-16 units but fits the 8 places. A blank is a fault in B, C and F, becomes 0 in D, is
// accepted in E and G, and is absent in H.
INSTANTIATE_TEST_SUITE_P(
    Columns, ColumnRules,
    ::testing::Values(
        RuleCase{"B_exact", 1, 0, T("3A123001"), "3A123001", "", ""},
        RuleCase{"B_number_padded", 1, 1, N(123), "00000123", "w", "is auto-completed!"},
        RuleCase{"B_fraction_truncated_and_padded", 1, 2, N(12.7), "00000012", "w", "is auto-completed!"},
        RuleCase{"B_boolean_padded", 1, 3, I(1), "00000001", "w", "is auto-completed!"},
        RuleCase{"B_blank", 1, 4, T(""), "", "e", "is empty!"},
        RuleCase{"B_trailing_blank", 1, 5, T("3A12300 "), "3A12300 ", "e", "is invalid format!"},
        RuleCase{"B_negative_number", 1, 6, N(-5), "-5", "e", "is invalid format!"},
        RuleCase{"B_too_long", 1, 7, T("3A1230011"), "3A1230011", "e", "has more bypes!"},
        RuleCase{"B_non_ascii_letters", 1, 8, T("ÄÖÜß1234"), "ÄÖÜß1234", "", ""},
        RuleCase{"B_letters_beyond_the_BMP_count_once", 1, 9, T("𝐀𝐁𝐂𝐃ABCD"), "𝐀𝐁𝐂𝐃ABCD", "", ""},
        RuleCase{"C_fraction_truncated_and_padded_silently", 2, 0, N(12.7), "012", "", ""},
        RuleCase{"C_number_padded_silently", 2, 1, N(7), "007", "", ""},
        RuleCase{"C_blank_is_invalid_not_empty", 2, 2, T(""), "", "e", "is invalid format!"},
        RuleCase{"C_letters", 2, 3, T("12a"), "12a", "e", "is invalid format!"},
        RuleCase{"C_too_long", 2, 4, T("1234"), "1234", "e", "has more bypes!"},
        RuleCase{"C_arabic_indic_digits", 2, 5, T("٣٤٥"), "٣٤٥", "", ""},
        RuleCase{"C_superscript_digits_as_python_isdigit", 2, 6, T("²³"), "0²³", "", ""},
        RuleCase{"C_fraction_sign_is_no_digit", 2, 7, T("½"), "½", "e", "is invalid format!"},
        RuleCase{"C_digit_text", 2, 8, T("042"), "042", "", ""},
        RuleCase{"D_blank_becomes_zero", 3, 0, T(""), "0", "w", "is auto-completed!"},
        RuleCase{"D_whole_number", 3, 1, N(7), "7", "", ""},
        RuleCase{"D_true", 3, 2, I(1), "1", "", ""},
        RuleCase{"D_false", 3, 3, I(0), "0", "", ""},
        RuleCase{"D_too_long", 3, 4, T("AB"), "AB", "e", "has more bypes!"},
        RuleCase{"D_symbol", 3, 5, T("#"), "#", "e", "is invalid format!"},
        RuleCase{"D_non_ascii_letter", 3, 6, T("ß"), "ß", "", ""},
        RuleCase{"E_blank_accepted", 4, 0, T(""), "", "", ""},
        RuleCase{"E_four_letters", 4, 1, T("WXYZ"), "WXYZ", "", ""},
        RuleCase{"E_too_long", 4, 2, T("ABCDE"), "ABCDE", "e", "has more bypes!"},
        RuleCase{"E_symbol", 4, 3, T("A-B"), "A-B", "e", "is invalid format!"},
        RuleCase{"E_number_truncated", 4, 4, N(1234.5), "1234", "", ""},
        RuleCase{"F_blank", 5, 0, T(""), "", "e", "is empty!"},
        RuleCase{"F_number_padded", 5, 1, N(7), "00000007", "w", "is auto-completed!"},
        RuleCase{"F_symbol", 5, 2, T("B7-00001"), "B7-00001", "e", "is invalid format!"},
        RuleCase{"F_exact", 5, 3, T("B7000001"), "B7000001", "", ""},
        RuleCase{"G_symbol_accepted", 6, 0, T("#"), "#", "", ""},
        RuleCase{"G_blank_accepted", 6, 1, T(""), "", "", ""},
        RuleCase{"G_too_long", 6, 2, T("YZ"), "YZ", "e", "has more bypes!"},
        RuleCase{"G_number", 6, 3, N(9), "9", "", ""},
        RuleCase{"H_blank_is_absent", 7, 0, T(""), nullptr, "", ""},
        RuleCase{"H_thirty_characters", 7, 1, T(k30), k30, "", ""},
        RuleCase{"H_number", 7, 2, N(5), "5", "", ""},
        RuleCase{"H_longer_than_thirty_rejected_uncut", 7, 3, T("User information, thirty chars!"),
                 "User information, thirty chars!", "e", "has more bypes!"},
        RuleCase{"H_blank_character_kept", 7, 4, T(" "), " ", "", ""}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
