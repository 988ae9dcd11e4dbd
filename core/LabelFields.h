#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <optional>

// The seven label values, in field order: the order of the window's fields, of the Single Mode
// checks and of the settings keys.
enum class LabelField { CellSampleId, CellMethodId, CellOp, CellUser, BotSampleId, BotUser, UserInfo };
inline constexpr int kLabelFieldCount = 7;

// Everything about one label value, in one place: a rule changes in one line of kLabelFields.
struct LabelFieldRule {
    LabelField field;
    const char *key;          // settings key, and the value's name in the label data record
    const char *defaultValue; // what the settings hold before the first single label
    const char *option;       // option of `orvela-cli single`
    int column;               // workbook column, zero-based (B is 1)
    int minLength;            // Single Mode: fewest characters
    int maxLength;            // most characters; also the length of the workbook column
    bool alphanumeric;        // Single Mode: every character a letter or a digit
    const char *singleError;  // Single Mode error line when the value breaks the rule
    const char *name;         // what the operator calls the value ("Cell sample ID")
};

inline constexpr std::array<LabelFieldRule, kLabelFieldCount> kLabelFields{{
    {LabelField::CellSampleId, "cell_sample_id", "3A123001", "cell-sample-id", 1, 8, 8, true, "Invalid cell sample id!", "Cell sample ID"},
    {LabelField::CellMethodId, "cell_method_id", "001", "cell-method-id", 2, 3, 3, true, "Invalid cell method id!", "Cell method ID"},
    {LabelField::CellOp, "cell_op", "A", "cell-op", 3, 1, 1, true, "Invalid cell op!", "Cell OP"},
    {LabelField::CellUser, "cell_user", "XXXX", "cell-user", 4, 1, 4, true, "Invalid cell user info!", "Cell user code"},
    {LabelField::BotSampleId, "bot_sample_id", "3A123001", "bot-sample-id", 5, 8, 8, true, "Invalid bottle/vial sample id!", "Bottle/vial sample ID"},
    {LabelField::BotUser, "bot_user", "Y", "bot-user", 6, 1, 1, true, "Invalid bottle/vial user info!", "Bottle/vial user code"},
    {LabelField::UserInfo, "user_info", "Y", "user-info", 7, 0, 30, false, "Invalid user info!", "User information"},
}};

constexpr bool tableInFieldOrder()
{
    for (std::size_t i = 0; i < kLabelFields.size(); ++i) {
        if (kLabelFields[i].field != LabelField(i))
            return false;
    }
    return true;
}
static_assert(tableInFieldOrder(), "kLabelFields lists the fields in their order");

constexpr const LabelFieldRule &labelField(LabelField field)
{
    return kLabelFields[std::size_t(field)];
}

// The field whose values a workbook column holds; none for a column without label values.
constexpr std::optional<LabelField> fieldOfColumn(int column)
{
    for (const LabelFieldRule &rule : kLabelFields) {
        if (rule.column == column)
            return rule.field;
    }
    return std::nullopt;
}

inline QString labelDefault(LabelField field)
{
    return QString::fromLatin1(labelField(field).defaultValue);
}

// The field's name with its Single Mode length, as a caption for people and screen readers:
// "Cell sample ID, 8 characters", "Cell user code, 1 to 4 characters".
QString labelCaption(const LabelFieldRule &rule);

// Whether a typed value keeps the Single Mode rule of its field (lengths in characters), every
// character of it one that a label draws (DrawnText).
bool keepsSingleRule(const LabelFieldRule &rule, const QString &value);

// The seven values of one label, indexed by field.
class LabelValues {
public:
    QString &operator[](LabelField field) { return m_values[std::size_t(field)]; }
    const QString &operator[](LabelField field) const { return m_values[std::size_t(field)]; }
    bool operator==(const LabelValues &other) const = default;

private:
    std::array<QString, kLabelFieldCount> m_values;
};
