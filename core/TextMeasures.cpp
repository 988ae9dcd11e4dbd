/*
 * Measures and tests text by code point: each function goes through toUcs4(), so a character
 * outside the basic plane, two UTF-16 units in a QString, counts as one. Both tests reject empty
 * text, which their loops alone would accept.
 */
#include "core/TextMeasures.h"

#include <QChar>
#include <QVector>

namespace TextMeasures {

int length(const QString &text)
{
    return int(text.toUcs4().size());
}

bool isAlphanumeric(const QString &text)
{
    const QVector<uint> codePoints = text.toUcs4();
    if (codePoints.isEmpty())
        return false;
    for (uint c : codePoints) {
        if (!QChar::isLetterOrNumber(char32_t(c)))
            return false;
    }
    return true;
}

bool isAllDigits(const QString &text)
{
    const QVector<uint> codePoints = text.toUcs4();
    if (codePoints.isEmpty())
        return false;
    for (uint c : codePoints) {
        // Decimal digits of every script, and digit characters such as superscripts.
        if (QChar::digitValue(char32_t(c)) < 0)
            return false;
    }
    return true;
}

QString zeroPadded(const QString &text, int targetLength)
{
    const int missing = targetLength - length(text);
    // "12" with a target of 5 lacks 3 and becomes "00012"; longer text is never cut.
    return missing > 0 ? QString(missing, QLatin1Char('0')) + text : text;
}

} // namespace TextMeasures
