/*
 * Words the findings about single cells and maps report kinds to rule names and back. Both lookups
 * walk the same table, and ruleText() picks a sentence by kind, passing cell values through
 * quoted() so that they stay on one line.
 */
#include "data/FindingTexts.h"

#include "core/DrawnText.h"
#include "core/LabelFields.h"
#include "core/TextMeasures.h"


namespace {

struct KindRule {
    const char *kind;
    const char *rule;
};

// The first entry of a kind names its rule.
constexpr KindRule kKindRules[] = {{"E", "empty"},       {"F", "format"},     {"M", "too-long"},
                                   {"S", "auto-completed"}, {"U", "undrawable"}, {"F", "unreadable"}};

QString characters(int n)
{
    return n == 1 ? QStringLiteral("1 character") : QStringLiteral("%1 characters").arg(n);
}

// What the column allows, for a format finding.
QString allowedCharacters(const LabelFieldRule &rule)
{
    return rule.field == LabelField::CellMethodId ? QStringLiteral("digits") : QStringLiteral("letters and digits");
}

} // namespace

// "F" stands in the table twice; the first match makes it "format", while kindOfRule() leads both
// "format" and "unreadable" back to "F".
QString ruleOfKind(const QString &kind)
{
    for (const KindRule &k : kKindRules) {
        if (kind == QLatin1String(k.kind))
            return QString::fromLatin1(k.rule);
    }
    return QStringLiteral("unknown");
}

QString kindOfRule(const QString &rule)
{
    for (const KindRule &k : kKindRules) {
        if (rule == QLatin1String(k.rule))
            return QString::fromLatin1(k.kind);
    }
    return {};
}

QString quoted(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool pairedSurrogate = (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                                     || (c.isLowSurrogate() && i > 0 && text[i - 1].isHighSurrogate());
        if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c.category() == QChar::Other_Control || (c.isSurrogate() && !pairedSurrogate))
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out + QLatin1Char('"');
}

// The texts are predicates without a subject, to follow the name of a cell. Lengths are those of
// the value as read, in code points.
QString ruleText(const LabelFieldRule &rule, const QString &kind, const QString &asRead, const QString &after)
{
    const int max = rule.maxLength;
    const int length = TextMeasures::length(asRead);
    if (kind == QLatin1String("E"))
        return QStringLiteral("is empty; a value is needed");
    if (kind == QLatin1String("F")) {
        if (asRead.isEmpty())
            return QStringLiteral("is empty; %1 are needed").arg(allowedCharacters(rule));
        return quoted(asRead) + QStringLiteral(" has characters other than ") + allowedCharacters(rule);
    }
    if (kind == QLatin1String("M"))
        return quoted(asRead) + QStringLiteral(" has %1; at most %2").arg(characters(length)).arg(max);
    // The fault is looked for in the value after the column's rule, though the text quotes the
    // value as read.
    if (kind == QLatin1String("U")) {
        return quoted(asRead) + QLatin1Char(' ') + DrawnText::notDrawnOnLabel(DrawnText::firstFault(after));
    }
    // For "12" padded to "00012" this reads: "12" has 2 characters; padded with zeros to "00012".
    if (kind == QLatin1String("S")) {
        if (asRead.isEmpty())
            return QStringLiteral("is empty; it becomes ") + quoted(after);
        return quoted(asRead) + QStringLiteral(" has %1; padded with zeros to ").arg(characters(length))
               + quoted(after);
    }
    // Reached only by a kind other than the five above.
    return quoted(asRead) + QStringLiteral(" breaks the column's rule");
}
