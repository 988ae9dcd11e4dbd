/*
 * Checks a typed value against its row of the field table, and words that row's length limits as a
 * caption.
 */
#include "core/LabelFields.h"

#include "core/DrawnText.h"
#include "core/TextMeasures.h"

bool keepsSingleRule(const LabelFieldRule &rule, const QString &value)
{
    const int length = TextMeasures::length(value);
    // A fault found makes the optional true. With a minimum of 0 the empty text passes.
    if (length < rule.minLength || length > rule.maxLength || DrawnText::firstFault(value))
        return false;
    return !rule.alphanumeric || TextMeasures::isAlphanumeric(value);
}

QString labelCaption(const LabelFieldRule &rule)
{
    const auto characters = [](int n) {
        return n == 1 ? QStringLiteral("1 character") : QStringLiteral("%1 characters").arg(n);
    };
    QString length;
    // Equal limits come first: 8 and 8 give "8 characters", 0 and 30 "up to 30 characters".
    if (rule.minLength == rule.maxLength)
        length = characters(rule.maxLength);
    else if (rule.minLength == 0)
        length = QStringLiteral("up to ") + characters(rule.maxLength);
    else
        length = QStringLiteral("%1 to ").arg(rule.minLength) + characters(rule.maxLength);
    return QString::fromLatin1(rule.name) + QStringLiteral(", ") + length;
}
