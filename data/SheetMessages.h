#pragma once

#include <QString>

// Messages that both the batch loader's status lines and the workbook check's findings carry.

// The sheet has no data rows below its two header rows.
inline QString noDataMessage()
{
    return QStringLiteral("No Valid data in excel");
}

// The sheet has more data rows than one batch run takes.
inline QString rowLimitMessage()
{
    return QStringLiteral("Barcode count have exceed the upper limit");
}
