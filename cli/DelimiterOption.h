#pragma once

#include "data/xlHandler.h"

#include <QCommandLineParser>

// --delimiter of batch and check: the delimiter of a delimited text workbook, instead of the
// one detected in the file.
inline QCommandLineOption delimiterOption()
{
    return {QStringLiteral("delimiter"), QStringLiteral("Delimiter of a text workbook: comma, semicolon or tab."),
            QStringLiteral("D")};
}

// Sets the process's delimiter from the option when given; the usage error's text for a value
// that names none, else empty.
inline QString applyDelimiterOption(const QCommandLineParser &parser)
{
    if (!parser.isSet(delimiterOption()))
        return {};
    const QString value = parser.value(delimiterOption());
    const QChar delimiter = textDelimiterNamed(value);
    if (delimiter.isNull())
        return QStringLiteral("--delimiter takes comma, semicolon or tab, not \"%1\"").arg(value);
    setTextDelimiter(delimiter);
    return {};
}
