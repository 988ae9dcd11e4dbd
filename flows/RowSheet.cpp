/*
 * Turns one label row into the content of its sheet.
 */
#include "flows/RowSheet.h"

LabelSheet labelSheet(const LabelRow &row)
{
    return {row.cellInfo(), row.bottleInfo(), row.userInfo(),
            row.sheetRow > 0 ? QStringLiteral("Row %1").arg(row.sheetRow) : QString()};
}
