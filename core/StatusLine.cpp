/*
 * Turns a message, a type letter and a time into one line of the log. forLog() and plain() share
 * the time stamp and marker, so both outputs differ only in markup, and isRichLine() recognises
 * error lines by the opening tag that forLog() puts first.
 */
#include "core/StatusLine.h"

namespace StatusLine {
namespace {

const QString kErrorOpen = QStringLiteral("<span style=\" font-size:10pt; font-weight:600; color:#FF0000;\" >");
const QString kErrorClose = QStringLiteral("</span>");
// Keeps leading and repeated blanks of the message visible in the rich-text pane.
const QString kMessageOpen = QStringLiteral("<span style=\"white-space:pre-wrap;\">");

QString marker(Kind kind)
{
    switch (kind) {
    case Kind::Error: return QStringLiteral(" >>> ERROR: ");
    case Kind::Warning: return QStringLiteral(" >>> Warning: ");
    case Kind::System: break;
    }
    return QStringLiteral(" >>> System: ");
}

} // namespace

// The match is exact and case-sensitive: "E" or an empty type gives System.
Kind kindOf(const QString &type)
{
    if (type == QLatin1String("e"))
        return Kind::Error;
    if (type == QLatin1String("w"))
        return Kind::Warning;
    return Kind::System;
}

QString timeStamp(const QDateTime &when)
{
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString forLog(const QString &message, const QString &type, const QDateTime &when)
{
    const Kind kind = kindOf(type);
    if (kind != Kind::Error)
        return timeStamp(when) + marker(kind) + message;
    // kErrorClose ends both spans, the red one and the message's.
    return kErrorOpen + timeStamp(when) + marker(kind) + kErrorClose
           + kMessageOpen + message.toHtmlEscaped() + kErrorClose;
}

bool isRichLine(const QString &line)
{
    // Lines of the other kinds begin with the time stamp, so a tag inside their message cannot
    // match here.
    return line.startsWith(kErrorOpen);
}

QString plain(const QString &message, const QString &type, const QDateTime &when)
{
    return timeStamp(when) + marker(kindOf(type)) + message;
}

} // namespace StatusLine
