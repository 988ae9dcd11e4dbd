#pragma once

#include <QString>

// Text measures of label values: lengths count Unicode code points, not UTF-16 units or bytes.
namespace TextMeasures {

int length(const QString &text);
// Not empty, and every character a Unicode letter or numeric character.
bool isAlphanumeric(const QString &text);
// Not empty, and every character a Unicode decimal or digit character.
bool isAllDigits(const QString &text);
// Puts '0' in front of text until it is length characters long.
QString zeroPadded(const QString &text, int length);

} // namespace TextMeasures
