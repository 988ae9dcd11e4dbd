// The whole-workbook check: the batch loader's cell conversion (dataPreHandle) and column rules
// (columnRule) applied to every cell of every label column in one pass, which gives each row's
// label values and each finding together, a finding told with the cell's address, its column's
// header, the value as read and the rule it breaks.
#include "data/WorkbookCheck.h"

#include "data/CellAddress.h"
#include "data/FindingTexts.h"
#include "data/SheetMessages.h"
#include "data/barcodeData.h"
#include "data/xlsxSheet.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <exception>

namespace {

using Kind = WorkbookFinding::Kind;

WorkbookFinding sheetFinding(const QString &rule, const QString &message)
{
    WorkbookFinding f;
    f.rule = rule;
    f.message = message;
    return f;
}

unsigned fieldBit(LabelField field)
{
    return 1u << unsigned(field);
}

// Reads every label cell of the checked rows once, column by column in batch order: the text
// after the column's rule goes into the row, a finding into the check.
class SheetPass {
public:
    SheetPass(const xlsx::SheetTable &table, SheetReading &out)
        : m_table(table), m_out(out), m_refused(out.check.checkedRows, 0u)
    {
        m_out.rows.resize(m_out.check.checkedRows);
    }

    void readColumns()
    {
        for (const int col : kBatchColumnOrder)
            readColumn(col);
        for (int i = 0; i < m_out.rows.size(); ++i)
            finishRow(i);
    }

    void findDuplicates()
    {
        findDuplicates(QStringLiteral("duplicate-cell-label"), QStringLiteral("cell label"),
                       {LabelField::CellSampleId, LabelField::CellMethodId, LabelField::CellOp, LabelField::CellUser},
                       &LabelRow::cellInfo);
        findDuplicates(QStringLiteral("duplicate-bottle-label"), QStringLiteral("bottle label"),
                       {LabelField::BotSampleId, LabelField::BotUser}, &LabelRow::bottleInfo);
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
        m_out.check.findings.append(std::move(f));
    }

    void readColumn(int col)
    {
        const QString header = headerOf(col);
        const LabelField field = *fieldOfColumn(col); // a label column
        for (int i = 0; i < m_out.rows.size(); ++i) {
            const CellValue cell = m_table.cell(ROW_START + i, col);
            auto [converted, text] = dataPreHandle(cell);
            const QString asRead = text;
            const QString kind = converted ? columnRule(col, text) : QStringLiteral("F");
            m_out.rows[i].values[field] = text;
            if (kind.isEmpty())
                continue;
            if (kind != QLatin1String("S"))
                m_refused[i] |= fieldBit(field);
            WorkbookFinding f;
            f.row = sheetRow(i);
            f.column = col;
            f.address = m_table.address(ROW_START + i, col);
            f.header = header;
            if (!converted)
                addUnreadable(std::move(f), cell);
            else
                addBroken(std::move(f), labelField(field), kind, asRead, text);
        }
    }

    void addUnreadable(WorkbookFinding f, const CellValue &cell)
    {
        f.rule = QStringLiteral("unreadable");
        if (cell.kind == CellValue::Kind::Error) {
            f.value = cell.text;
            add(f, quoted(cell.text) + QStringLiteral(" is an error cell, not a value"));
        } else {
            f.value = QString::number(cell.number);
            add(f, quoted(*f.value) + QStringLiteral(" cannot be read as text"));
        }
    }

    void addBroken(WorkbookFinding f, const LabelFieldRule &rule, const QString &kind, const QString &asRead,
                   const QString &after)
    {
        f.kind = kind == QLatin1String("S") ? Kind::Warning : Kind::Error;
        f.rule = ruleOfKind(kind);
        f.value = asRead;
        if (kind == QLatin1String("S"))
            f.padded = after;
        add(f, ruleText(rule, kind, asRead, after));
    }

    // The row's number, whether it draws a user line, and its refused cells in column order.
    void finishRow(int i)
    {
        LabelRow &row = m_out.rows[i];
        row.sheetRow = sheetRow(i);
        row.hasUserInfo = !row.values[LabelField::UserInfo].isEmpty();
        for (const LabelFieldRule &rule : kLabelFields) {
            if (m_refused[i] & fieldBit(rule.field))
                row.refusedCells << m_table.address(ROW_START + i, rule.column);
        }
    }

    // Rows whose label string is that of an earlier row; rows with a faulty cell among the
    // label's columns take no part.
    void findDuplicates(const QString &rule, const QString &what, std::initializer_list<LabelField> fields,
                        QString (LabelRow::*labelOf)() const)
    {
        unsigned mask = 0;
        for (const LabelField field : fields)
            mask |= fieldBit(field);
        const int firstCol = labelField(*fields.begin()).column;
        const int lastCol = labelField(*(fields.end() - 1)).column;
        const auto range = [&](int dataRow) { return m_table.rowRange(ROW_START + dataRow, firstCol, lastCol); };
        QHash<QString, int> firstRow;
        for (int i = 0; i < m_out.rows.size(); ++i) {
            if (m_refused[i] & mask)
                continue;
            const QString label = (m_out.rows[i].*labelOf)();
            const auto earlier = firstRow.constFind(label);
            if (earlier == firstRow.constEnd()) {
                firstRow.insert(label, i);
                continue;
            }
            WorkbookFinding f;
            f.kind = Kind::Warning;
            f.rule = rule;
            f.row = sheetRow(i);
            f.column = firstCol;
            f.address = range(i);
            f.value = label;
            f.sameAs = range(*earlier);
            add(f, what + QLatin1Char(' ') + quoted(label) + QStringLiteral(" is the same as in ") + f.sameAs);
        }
    }

    const xlsx::SheetTable &m_table;
    SheetReading &m_out;
    // Per data row: the fields whose cells Batch Mode refuses, one bit each.
    QVector<unsigned> m_refused;
};

// What reading found beside the cells, and the limits of the sheet's rows.
void checkLimits(const xlsx::SheetTable &table, WorkbookCheck &check)
{
    // What reading found beside the cells: a kind the name does not match, a text file's faults.
    for (const xlsx::SheetNote &note : table.notes()) {
        WorkbookFinding f = sheetFinding(note.rule, note.message);
        f.kind = note.error ? Kind::Error : Kind::Warning;
        check.findings.append(f);
    }
    const int dataRows = table.rows() - ROW_START;
    if (dataRows <= 0) {
        check.findings.append(sheetFinding(QStringLiteral("no-data"), noDataMessage()));
        return;
    }
    check.dataRows = dataRows;
    check.checkedRows = std::min(dataRows, WorkbookCheck::kMaxCheckedRows);
    if (dataRows > ROW_MAX_COUNT) {
        // Batch Mode refuses the whole sheet; the rows are still checked (see kMaxCheckedRows).
        WorkbookFinding f = sheetFinding(QStringLiteral("row-limit"), rowLimitMessage());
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
}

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

SheetReading readLabelSheet(const LoadedSheet &sheet)
{
    SheetReading reading;
    if (!sheet.table) {
        reading.check.findings.append(sheetFinding(QStringLiteral("workbook"), sheet.failure));
        return reading;
    }
    checkLimits(*sheet.table, reading.check);
    SheetPass pass(*sheet.table, reading);
    pass.readColumns();
    pass.findDuplicates();
    return reading;
}

WorkbookCheck checkWorkbook(const QString &path, const QString &sheetName)
{
    return readLabelSheet(loadSheetForCheck(path, sheetName)).check;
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
