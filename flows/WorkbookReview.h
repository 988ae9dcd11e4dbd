#pragma once

#include "data/LabelRow.h"
#include "data/WorkbookCheck.h"

#include <QString>
#include <QVector>

#include <functional>

// A look at a workbook as soon as it is chosen, before any run: every finding of the whole-
// workbook check, and the rows' label values for showing a row's sheet. Writes nothing.
struct WorkbookReview {
    QString path;
    WorkbookCheck check;
    // The data rows as Batch Mode takes them; empty when Batch Mode refuses the whole sheet (it
    // cannot be opened, has no data rows or more than it takes), as rowsRefusal says.
    QVector<LabelRow> rows;
    QString rowsRefusal;

    // The row of that sheet row number (3 is the first data row); null when there is none.
    const LabelRow *row(int sheetRow) const;
};

// Loads the workbook at path once and takes its findings and rows from one pass over that sheet
// (readLabelSheet), so that they always come from the same file. afterLoad, when given, is called
// once the file is read, before its sheet is looked at (tests change the file there). Never throws.
WorkbookReview reviewWorkbook(const QString &path, const std::function<void()> &afterLoad = {});

// Whether two reviews found the same: the same findings, row counts and rows (whatever paths
// they were given).
bool sameFindings(const WorkbookReview &a, const WorkbookReview &b);

// The status line of a review: "  Checked plates.xlsx: 500 data rows, 3 errors, 2 warnings; see
// the preview (F5)!", or "...: 500 data rows, no errors, no warnings." when there is nothing to
// see. Its kind: "w" with findings, "x" without. A workbook checked again because it changed
// on disk: "  Checked plates.xlsx again, it changed: ...".
struct ReviewLine {
    QString message;
    QString kind;
};
ReviewLine reviewLine(const WorkbookReview &review, bool changed = false);
