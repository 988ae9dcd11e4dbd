/*
 * Turns findings into text tables, one line per finding, as CSV bytes or tab-separated text. The
 * header and the finding lines walk the columns by the same counter, so titles and values stay in
 * step. Each value gets its formula guard first and its quoting second, so an added apostrophe
 * ends up inside the quotes.
 */
#include "data/FindingsTable.h"

namespace {

// Quotes when always is set or when the field holds one of specials; otherwise the field comes
// back unchanged. With quoting, a"b becomes "a""b".
QString quotedIf(const QString &field, bool always, const QString &specials)
{
    bool quote = always;
    for (const QChar c : specials)
        quote = quote || field.contains(c);
    if (!quote)
        return field;
    QString out = field;
    // Inner quotes are doubled before the outer pair is added, or the outer pair would be doubled
    // too.
    out.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + out + QLatin1Char('"');
}

QStringList header()
{
    QStringList titles;
    // The cast relies on the enumerators running from 0 without gaps and on the count matching
    // them: a column added without raising the count would be left out of both exports.
    for (int c = 0; c < kFindingColumnCount; ++c)
        titles << findingColumnTitle(FindingColumn(c));
    return titles;
}

QStringList fields(const WorkbookFinding &finding)
{
    QStringList out;
    for (int c = 0; c < kFindingColumnCount; ++c)
        out << spreadsheetSafe(findingField(finding, FindingColumn(c)));
    return out;
}

} // namespace

QString findingColumnTitle(FindingColumn column)
{
    switch (column) {
    case FindingColumn::Kind: return QStringLiteral("Kind");
    case FindingColumn::Row: return QStringLiteral("Row");
    case FindingColumn::Cell: return QStringLiteral("Cell");
    case FindingColumn::Header: return QStringLiteral("Column header");
    case FindingColumn::Value: return QStringLiteral("Value as read");
    case FindingColumn::Rule: return QStringLiteral("Rule");
    case FindingColumn::PaddedTo: return QStringLiteral("Padded to");
    case FindingColumn::SameAs: return QStringLiteral("Same as");
    case FindingColumn::Message: return QStringLiteral("Message");
    }
    return {};
}

QString findingField(const WorkbookFinding &finding, FindingColumn column)
{
    switch (column) {
    case FindingColumn::Kind: return finding.isError() ? QStringLiteral("error") : QStringLiteral("warning");
    case FindingColumn::Row: return finding.row > 0 ? QString::number(finding.row) : QString();
    case FindingColumn::Cell: return finding.address;
    case FindingColumn::Header: return finding.header;
    // An absent value and an empty one both give an empty field.
    case FindingColumn::Value: return finding.value.value_or(QString());
    case FindingColumn::Rule: return finding.rule;
    case FindingColumn::PaddedTo: return finding.padded;
    case FindingColumn::SameAs: return finding.sameAs;
    case FindingColumn::Message: return finding.message;
    }
    return {};
}

QString spreadsheetSafe(const QString &field)
{
    static const QString kFormulaStarts = QStringLiteral("=+-@\t\r");
    // The emptiness test must come first, as front() needs a character. A plain negative number is
    // marked too: -5 becomes '-5.
    return !field.isEmpty() && kFormulaStarts.contains(field.front()) ? QLatin1Char('\'') + field : field;
}

QByteArray findingsCsv(const QVector<WorkbookFinding> &findings)
{
    const auto line = [](const QStringList &fields) {
        QStringList quoted;
        for (const QString &f : fields)
            quoted << quotedIf(f, true, {});
        return quoted.join(QLatin1Char(',')) + QStringLiteral("\r\n");
    };
    QString out = line(header());
    for (const WorkbookFinding &f : findings)
        out += line(fields(f));
    return QByteArray("\xEF\xBB\xBF") + out.toUtf8();
}

QString findingsTabSeparated(const QVector<WorkbookFinding> &findings, bool withHeader)
{
    const auto line = [](const QStringList &fields) {
        QStringList quoted;
        for (const QString &f : fields)
            quoted << quotedIf(f, false, QStringLiteral("\t\r\n\""));
        return quoted.join(QLatin1Char('\t')) + QLatin1Char('\n');
    };
    // Without a header, an empty list gives an empty string.
    QString out = withHeader ? line(header()) : QString();
    for (const WorkbookFinding &f : findings)
        out += line(fields(f));
    return out;
}
