#pragma once

#include "render/LabelSheet.h"

#include <QString>
#include <QVector>

#include <memory>

class BarcodeData;
class ImageHandler;
class Master;

// Where a batch pass delivers its PDF: taken when the pass begins, so choosing another workbook
// during a run changes only the next run.
struct BatchTarget {
    QString pdfName; // the workbook's file name without its last extension, then ".pdf"
    QString folder;  // the workbook's folder
};

// What a pass works on, copied from its driver when the pass begins.
struct BatchPassInputs {
    std::shared_ptr<BarcodeData> record;
    BatchTarget target;
};

// "plates.batch2.xlsx" -> "plates.batch2.pdf".
QString batchPdfName(const QString &workbookPath);

// The label sheets of a loaded record, one per data row, each named by its 1-based sheet row as
// the loader's messages name it ("Row 3" for the first data row).
QVector<LabelSheet> labelSheets(const BarcodeData &record);

enum class BatchOutcome { NoPdf, Delivered, MoveFailed };

// One batch pass over record: load and check the workbook, compose one page per row, write the
// PDF and move it beside the workbook, paced as PassSchedule says. The record is marked used once
// its PDF is written. A pass whose PDF would replace its own workbook is refused with an error
// line before anything is written. Failures other than a failed move are thrown to the caller,
// after the pass's pages and unfinished PDF are removed.
BatchOutcome runBatchPass(Master &master, BarcodeData &record, ImageHandler &composer,
                          const BatchTarget &target);
