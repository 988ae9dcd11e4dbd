/*
 * Builds rows for display from a loaded sheet, running each label cell through the batch loader's
 * conversion and column rule but recording refused cells instead of findings.
 */
#include "data/WorkbookRows.h"

#include "data/barcodeData.h"
#include "data/xlsxSheet.h"

#include <algorithm>

namespace {

WorkbookRow rowOf(const xlsx::SheetTable &table, int dataRow)
{
    WorkbookRow row;
    row.sheetRow = dataRow + ROW_START + 1;
    for (const LabelFieldRule &rule : kLabelFields) {
        auto [converted, text] = dataPreHandle(table.cell(ROW_START + dataRow, rule.column));
        // columnRule may pad text in place, so it must run before the value is stored. An empty OP
        // cell becomes "0" with kind "S", which is not a refusal.
        const QString kind = converted ? columnRule(rule.column, text) : QStringLiteral("F");
        if (!kind.isEmpty() && kind != QLatin1String("S"))
            row.refusedCells << table.address(ROW_START + dataRow, rule.column);
        row.values[rule.field] = text;
    }
    row.hasUserInfo = !row.values[LabelField::UserInfo].isEmpty();
    return row;
}

} // namespace

QString WorkbookRow::cellInfo() const
{
    return values[LabelField::CellSampleId] + values[LabelField::CellMethodId] + values[LabelField::CellOp]
           + values[LabelField::CellUser];
}

QString WorkbookRow::bottleInfo() const
{
    return values[LabelField::BotSampleId] + values[LabelField::BotUser];
}

QVector<WorkbookRow> workbookRows(const xlsx::SheetTable &table, int maxRows)
{
    // A table of 5 rows has 3 data rows; one with headers alone gives 0. maxRows must not be
    // negative, since clamp needs ordered bounds.
    const int count = std::clamp(table.rows() - ROW_START, 0, maxRows);
    QVector<WorkbookRow> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i)
        rows.append(rowOf(table, i));
    return rows;
}

QVector<WorkbookRow> loadWorkbookRows(const QString &path, int maxRows, const QString &sheetName)
{
    return workbookRows(*loadSheetTable(path, sheetName), maxRows);
}
