#pragma once

#include <QDateTime>
#include <QString>

// Status line kinds and texts as the log shows them.
namespace StatusLine {

enum class Kind { System, Warning, Error };

Kind kindOf(const QString &type);

// "YYYY-MM-DD HH:MM:SS" in local time.
QString timeStamp(const QDateTime &when);

// The line as the window's log receives it. Error lines are rich text: the red time stamp and
// marker, then the message escaped so that it shows literally, blanks kept. The other kinds are
// plain text.
QString forLog(const QString &message, const QString &type, const QDateTime &when);

// True for a line built by forLog() for an error; such lines are rich text, the others plain.
bool isRichLine(const QString &line);

// The same line in plain text, for the command line's standard output.
QString plain(const QString &message, const QString &type, const QDateTime &when);

} // namespace StatusLine
