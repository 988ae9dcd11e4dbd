#pragma once

#include "data/WorkbookCheck.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// The findings of a workbook check as a table: the columns the window shows, and the same table
// as CSV for a file and as tab-separated text for the clipboard.

enum class FindingColumn { Kind, Row, Cell, Header, Value, Rule, PaddedTo, SameAs, Message };
inline constexpr int kFindingColumnCount = 9;

// "Kind", "Row", "Cell", "Column header", "Value as read", "Rule", "Padded to", "Same as", "Message".
QString findingColumnTitle(FindingColumn column);

// A finding's text in a column: "error"/"warning", the sheet row (empty for the whole sheet),
// the cell address, and so on, each as the check gave it.
QString findingField(const WorkbookFinding &finding, FindingColumn column);

// A field that a spreadsheet would take for a formula (it begins with =, +, -, @, a tab or a
// carriage return) gets a leading apostrophe, so that it stays text: a workbook's value must
// never run as a formula on the machine that opens the list.
QString spreadsheetSafe(const QString &field);

// The header line and one line per finding, every field spreadsheet-safe and quoted as RFC 4180
// says (double quotes doubled, lines ending in CR LF), as UTF-8 with a byte order mark so that
// spreadsheets read non-Latin text right.
QByteArray findingsCsv(const QVector<WorkbookFinding> &findings);

// The findings as tab-separated lines, spreadsheet-safe, for the clipboard; a field with a tab,
// a line break or a double quote is quoted as in CSV. With the header line when header is set.
QString findingsTabSeparated(const QVector<WorkbookFinding> &findings, bool header);
