#include "core/LabelFields.h"

#include "core/TextMeasures.h"

bool keepsSingleRule(const LabelFieldRule &rule, const QString &value)
{
    const int length = TextMeasures::length(value);
    if (length < rule.minLength || length > rule.maxLength)
        return false;
    return !rule.alphanumeric || TextMeasures::isAlphanumeric(value);
}
