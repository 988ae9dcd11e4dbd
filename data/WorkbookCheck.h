#pragma once

#include "data/LabelRow.h"
#include "data/barcodeData.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QVector>

#include <memory>
#include <optional>

namespace xlsx {
class SheetTable;
}

// A look at a whole label workbook before a batch run: every problem of every column and row at
// once, found by the batch loader's column rules and padding, without drawing anything. The batch
// loader reports the same findings of the label columns as its status lines, but stops at the
// first faulty column.
struct WorkbookFinding {
    enum class Kind { Error, Warning };

    Kind kind = Kind::Error;
    // What is wrong: "empty", "format", "too-long", "auto-completed", "undrawable", "unreadable",
    // "duplicate-cell-label", "duplicate-bottle-label", "row-limit", "not-checked", "no-data",
    // "workbook".
    QString rule;
    int row = 0;          // sheet row as a spreadsheet numbers it (3 is the first data row); 0: none
    int column = -1;      // zero-based column (B is 1); -1: the finding is about the whole sheet
    QString address;      // "B7", or a row's label columns "B9:E9"; empty for the whole sheet
    QString header;       // the column's header text, when the sheet has one
    std::optional<QString> value; // the value as read (a cell's text, or the number of data rows)
    QString padded;       // auto-completed findings: the value after padding
    QString sameAs;       // duplicate findings: the label columns of the earlier row
    QString message;      // one line, beginning with the address when there is one

    bool isError() const { return kind == Kind::Error; }
    bool operator==(const WorkbookFinding &other) const = default;
};

struct WorkbookCheck {
    // Past the row limit the rows are still checked, so that the parts the sheet is split into
    // are right the first time, but only so many: a sheet filled down to its last row must not
    // cost minutes and gigabytes for findings nobody reads. Ten batch runs' worth.
    static constexpr int kMaxCheckedRows = 10 * ROW_MAX_COUNT;

    QVector<WorkbookFinding> findings; // limits first, then columns in batch order (B, C, D, F,
                                       // E, G, H) each in row order, then duplicate labels
    int dataRows = 0;                  // rows counted after the two header rows
    int checkedRows = 0;               // the first rows of those, at most kMaxCheckedRows

    bool hasErrors() const;
    int count(WorkbookFinding::Kind kind) const;
};

// A sheet loaded once for a look at it (the check, and the rows a preview shows), by a reader of
// its own, so a running batch pass is not disturbed.
struct LoadedSheet {
    std::shared_ptr<const xlsx::SheetTable> table; // null when the sheet cannot be loaded
    QString failure;                               // why not, naming the workbook
};
// Never throws.
LoadedSheet loadSheetForCheck(const QString &path, const QString &sheetName = QStringLiteral("barcode_data"));

// What one pass over a loaded sheet finds: every finding, and the checked rows' label values,
// both from the same reading of each cell.
struct SheetReading {
    WorkbookCheck check;
    QVector<LabelRow> rows; // the first check.checkedRows data rows, in order
};

// The one pass over a loaded sheet: every label cell converted and checked once, giving its
// row's value and its finding; a sheet that could not be loaded is a finding. Never throws.
SheetReading readLabelSheet(const LoadedSheet &sheet);

// Loads the sheet and checks it. Never throws.
WorkbookCheck checkWorkbook(const QString &path, const QString &sheetName = QStringLiteral("barcode_data"));

// "error: B7 [Cell sample ID] \"3A12-001\" has characters other than letters and digits".
QString findingLine(const WorkbookFinding &finding);

// address, row, column (letter), kind ("error"/"warning"), rule, value, message; header, padded
// and sameAs when they apply. Absent values are null.
QJsonObject findingJson(const WorkbookFinding &finding);
QByteArray findingsJson(const QVector<WorkbookFinding> &findings);
