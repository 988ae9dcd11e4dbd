// The whole-workbook check: the batch loader's column rules (columnRule) and cell conversion
// (dataPreHandle) applied to every cell of every label column, each finding told with the cell's
// address, its column's header, the value as read and the rule it breaks.
#include "data/WorkbookCheck.h"

#include "core/DrawnText.h"
#include "core/LabelFields.h"
#include "core/TextMeasures.h"
#include "data/CellAddress.h"
#include "data/barcodeData.h"
#include "data/xlsxSheet.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <exception>

namespace {

using Kind = WorkbookFinding::Kind;

const LabelFieldRule &ruleOfColumn(int col)
{
    for (const LabelFieldRule &rule : kLabelFields) {
        if (rule.column == col)
            return rule;
    }
    return kLabelFields.front(); // not reached: only label columns are checked
}

QString characters(int n)
{
    return n == 1 ? QStringLiteral("1 character") : QStringLiteral("%1 characters").arg(n);
}

// A value in double quotes, with line breaks, tabs, other control characters and lone surrogates
// written out, so that every finding stays on one line and an invisible character becomes visible.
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

// What the column allows, for a format finding.
QString allowedCharacters(int col)
{
    return col == COL_CELL_METHOD ? QStringLiteral("digits") : QStringLiteral("letters and digits");
}

// The rule a cell breaks, in words, from the batch report kind and the value before and after
// the column's rule.
QString ruleText(int col, const QString &kind, const QString &asRead, const QString &after)
{
    const int max = ruleOfColumn(col).maxLength;
    const int length = TextMeasures::length(asRead);
    if (kind == QLatin1String("E"))
        return QStringLiteral("is empty; a value is needed");
    if (kind == QLatin1String("F")) {
        if (asRead.isEmpty())
            return QStringLiteral("is empty; %1 are needed").arg(allowedCharacters(col));
        return quoted(asRead) + QStringLiteral(" has characters other than ") + allowedCharacters(col);
    }
    if (kind == QLatin1String("M"))
        return quoted(asRead) + QStringLiteral(" has %1; at most %2").arg(characters(length)).arg(max);
    if (kind == QLatin1String("U")) {
        const std::optional<DrawnText::Fault> fault = DrawnText::firstFault(after);
        return quoted(asRead) + QStringLiteral(" cannot be drawn on the label: it holds ")
               + (fault ? DrawnText::describe(*fault) : QStringLiteral("a character no font draws"));
    }
    if (kind == QLatin1String("S")) {
        if (asRead.isEmpty())
            return QStringLiteral("is empty; it becomes ") + quoted(after);
        return quoted(asRead) + QStringLiteral(" has %1; padded with zeros to ").arg(characters(length))
               + quoted(after);
    }
    return quoted(asRead) + QStringLiteral(" breaks the column's rule");
}

QString ruleName(const QString &kind)
{
    if (kind == QLatin1String("E"))
        return QStringLiteral("empty");
    if (kind == QLatin1String("F"))
        return QStringLiteral("format");
    if (kind == QLatin1String("M"))
        return QStringLiteral("too-long");
    if (kind == QLatin1String("S"))
        return QStringLiteral("auto-completed");
    if (kind == QLatin1String("U"))
        return QStringLiteral("undrawable");
    return QStringLiteral("unknown");
}

WorkbookFinding sheetFinding(const QString &rule, const QString &message)
{
    WorkbookFinding f;
    f.rule = rule;
    f.message = message;
    return f;
}

class Checker {
public:
    Checker(const xlsx::SheetTable &table, WorkbookCheck &out)
        : m_table(table), m_out(out)
    {
    }

    void checkColumns()
    {
        for (const int col : kBatchColumnOrder)
            checkColumn(col);
    }

    void findDuplicates()
    {
        findDuplicates(QStringLiteral("duplicate-cell-label"), QStringLiteral("cell label"),
                       {COL_CELL_SAMPLE, COL_CELL_METHOD, COL_CELL_OP, COL_CELL_USER});
        findDuplicates(QStringLiteral("duplicate-bottle-label"), QStringLiteral("bottle label"),
                       {COL_BOTTLE_SAMPLE, COL_BOTTLE_USER});
    }

private:
    static int sheetRow(int dataRow) { return dataRow + ROW_START + 1; }

    // Row 1's text of the column, or row 2's when row 1 leaves the column empty (the template
    // keeps its column captions in row 2).
    QString headerOf(int col) const
    {
        for (int row = 0; row < ROW_START; ++row) {
            const auto [converted, text] = dataPreHandle(m_table.cell(row, col));
            if (converted && !text.trimmed().isEmpty())
                return text.simplified();
        }
        return {};
    }

    void add(WorkbookFinding f, const QString &description)
    {
        f.message = f.address + (f.header.isEmpty() ? QString() : QStringLiteral(" [") + f.header + QLatin1Char(']'))
                    + QLatin1Char(' ') + description;
        m_out.findings.append(std::move(f));
    }

    void checkColumn(int col)
    {
        const QString header = headerOf(col);
        QVector<std::optional<QString>> &texts = m_texts[col];
        texts.resize(m_out.checkedRows);
        for (int i = 0; i < m_out.checkedRows; ++i) {
            const CellValue cell = m_table.cell(ROW_START + i, col);
            WorkbookFinding f;
            f.row = sheetRow(i);
            f.column = col;
            f.address = m_table.address(ROW_START + i, col);
            f.header = header;
            auto [converted, text] = dataPreHandle(cell);
            if (!converted) {
                f.rule = QStringLiteral("unreadable");
                if (cell.kind == CellValue::Kind::Error) {
                    f.value = cell.text;
                    add(f, quoted(cell.text) + QStringLiteral(" is an error cell, not a value"));
                } else {
                    f.value = QString::number(cell.number);
                    add(f, quoted(*f.value) + QStringLiteral(" cannot be read as text"));
                }
                continue;
            }
            const QString asRead = text;
            const QString kind = columnRule(col, text);
            if (kind.isEmpty() || kind == QLatin1String("S"))
                texts[i] = text;
            if (kind.isEmpty())
                continue;
            f.kind = kind == QLatin1String("S") ? Kind::Warning : Kind::Error;
            f.rule = ruleName(kind);
            f.value = asRead;
            if (kind == QLatin1String("S"))
                f.padded = text;
            add(f, ruleText(col, kind, asRead, text));
        }
    }

    // Rows whose label string (the columns' texts after padding, run together) is that of an
    // earlier row; rows with a faulty cell among the columns take no part.
    void findDuplicates(const QString &rule, const QString &what, const QVector<int> &cols)
    {
        const auto range = [&](int dataRow) { return m_table.rowRange(ROW_START + dataRow, cols.first(), cols.last()); };
        QHash<QString, int> firstRow;
        for (int i = 0; i < m_out.checkedRows; ++i) {
            QString label;
            bool complete = true;
            for (const int col : cols) {
                const std::optional<QString> &text = m_texts[col][i];
                complete = complete && text.has_value();
                label += text.value_or(QString());
            }
            if (!complete)
                continue;
            const auto earlier = firstRow.constFind(label);
            if (earlier == firstRow.constEnd()) {
                firstRow.insert(label, i);
                continue;
            }
            WorkbookFinding f;
            f.kind = Kind::Warning;
            f.rule = rule;
            f.row = sheetRow(i);
            f.column = cols.first();
            f.address = range(i);
            f.value = label;
            f.sameAs = range(*earlier);
            add(f, what + QLatin1Char(' ') + quoted(label) + QStringLiteral(" is the same as in ") + f.sameAs);
        }
    }

    const xlsx::SheetTable &m_table;
    WorkbookCheck &m_out;
    // Per column, per data row: the text after the column's rule; absent for a faulty cell.
    QHash<int, QVector<std::optional<QString>>> m_texts;
};

} // namespace

bool WorkbookCheck::hasErrors() const
{
    return count(WorkbookFinding::Kind::Error) > 0;
}

int WorkbookCheck::count(WorkbookFinding::Kind kind) const
{
    int n = 0;
    for (const WorkbookFinding &f : findings)
        n += f.kind == kind ? 1 : 0;
    return n;
}

LoadedSheet loadSheetForCheck(const QString &path, const QString &sheetName)
{
    LoadedSheet sheet;
    try {
        sheet.table = loadSheetTable(path, sheetName);
    } catch (const std::exception &e) {
        sheet.failure = QString::fromUtf8(e.what());
    }
    return sheet;
}

WorkbookCheck checkWorkbook(const QString &path, const QString &sheetName)
{
    return checkSheet(loadSheetForCheck(path, sheetName));
}

WorkbookCheck checkSheet(const LoadedSheet &sheet)
{
    WorkbookCheck check;
    if (!sheet.table) {
        check.findings.append(sheetFinding(QStringLiteral("workbook"), sheet.failure));
        return check;
    }
    const std::shared_ptr<const xlsx::SheetTable> &table = sheet.table;
    // What reading found beside the cells: a kind the name does not match, a text file's faults.
    for (const xlsx::SheetNote &note : table->notes()) {
        WorkbookFinding f = sheetFinding(note.rule, note.message);
        f.kind = note.error ? Kind::Error : Kind::Warning;
        check.findings.append(f);
    }
    const int dataRows = table->rows() - ROW_START;
    if (dataRows <= 0) {
        check.findings.append(sheetFinding(QStringLiteral("no-data"), QStringLiteral("No Valid data in excel")));
        return check;
    }
    check.dataRows = dataRows;
    check.checkedRows = std::min(dataRows, WorkbookCheck::kMaxCheckedRows);
    if (dataRows > ROW_MAX_COUNT) {
        // Batch Mode refuses the whole sheet; the rows are still checked (see kMaxCheckedRows).
        WorkbookFinding f = sheetFinding(QStringLiteral("row-limit"),
                                         QStringLiteral("Barcode count have exceed the upper limit"));
        f.value = QString::number(dataRows);
        check.findings.append(f);
    }
    if (check.checkedRows < dataRows) {
        const int firstUnchecked = check.checkedRows + ROW_START + 1;
        WorkbookFinding f = sheetFinding(
            QStringLiteral("not-checked"),
            QStringLiteral("Rows %1 to %2 are not checked: the check stops after %3 data rows, ten times what one "
                           "batch run takes")
                .arg(firstUnchecked).arg(dataRows + ROW_START).arg(check.checkedRows));
        f.kind = Kind::Warning;
        f.value = QString::number(dataRows - check.checkedRows);
        check.findings.append(f);
    }
    Checker checker(*table, check);
    checker.checkColumns();
    checker.findDuplicates();
    return check;
}

QString findingLine(const WorkbookFinding &finding)
{
    return (finding.isError() ? QStringLiteral("error: ") : QStringLiteral("warning: ")) + finding.message;
}

QJsonObject findingJson(const WorkbookFinding &finding)
{
    const QJsonValue null;
    QJsonObject o;
    o.insert(QStringLiteral("address"), finding.address.isEmpty() ? null : QJsonValue(finding.address));
    o.insert(QStringLiteral("row"), finding.row > 0 ? QJsonValue(finding.row) : null);
    o.insert(QStringLiteral("column"), finding.column >= 0 ? QJsonValue(columnName(finding.column)) : null);
    o.insert(QStringLiteral("kind"), finding.isError() ? QStringLiteral("error") : QStringLiteral("warning"));
    o.insert(QStringLiteral("rule"), finding.rule);
    o.insert(QStringLiteral("value"), finding.value ? QJsonValue(*finding.value) : null);
    o.insert(QStringLiteral("message"), finding.message);
    if (!finding.header.isEmpty())
        o.insert(QStringLiteral("header"), finding.header);
    if (!finding.padded.isEmpty())
        o.insert(QStringLiteral("padded"), finding.padded);
    if (!finding.sameAs.isEmpty())
        o.insert(QStringLiteral("sameAs"), finding.sameAs);
    return o;
}

QByteArray findingsJson(const QVector<WorkbookFinding> &findings)
{
    QJsonArray array;
    for (const WorkbookFinding &f : findings)
        array.append(findingJson(f));
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}
