#pragma once

#include <QString>

class BarcodeData;
class ImageHandler;
class Master;

// Where a batch pass delivers its PDF: taken when the pass begins, so choosing another workbook
// during a run changes only the next run.
struct BatchTarget {
    QString pdfName; // the workbook's file name without its last extension, then ".pdf"
    QString folder;  // the workbook's folder
};

// "plates.batch2.xlsx" -> "plates.batch2.pdf".
QString batchPdfName(const QString &workbookPath);

enum class BatchOutcome { NoPdf, Delivered, MoveFailed };

// One batch pass over record: load and check the workbook, compose one page per row, write the
// PDF and move it beside the workbook, with the pacing pauses and progress values of a run.
// Failures other than a failed move are thrown to the caller.
BatchOutcome runBatchPass(Master &master, BarcodeData &record, ImageHandler &composer,
                          const BatchTarget &target);
