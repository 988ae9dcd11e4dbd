#pragma once

#include "core/LabelFields.h"

#include <QString>
#include <QStringList>
#include <QVector>

// The label values of a workbook's rows as Batch Mode takes them, for showing a row's sheet
// before a run: each cell converted and padded by its column's rule (data/barcodeData.h). A row
// with a cell that Batch Mode refuses names that cell instead of being drawn.
struct WorkbookRow {
    int sheetRow = 0;          // as a spreadsheet numbers it: 3 is the first data row
    LabelValues values;        // after padding
    bool hasUserInfo = false;  // column H holds text (an empty cell draws no user line)
    QStringList refusedCells;  // "B7", "D7": cells Batch Mode refuses; empty when the row can be drawn

    QString cellInfo() const;
    QString bottleInfo() const;
};

namespace xlsx {
class SheetTable;
}

// The first maxRows data rows of a loaded sheet.
QVector<WorkbookRow> workbookRows(const xlsx::SheetTable &table, int maxRows);

// Loads the sheet (by a reader of its own) and takes its first maxRows data rows. Throws
// std::exception, as the reader does, when the sheet cannot be loaded.
QVector<WorkbookRow> loadWorkbookRows(const QString &path, int maxRows,
                                      const QString &sheetName = QStringLiteral("barcode_data"));
