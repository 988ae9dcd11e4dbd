#pragma once

#include "flows/IssuedIds.h"
#include "render/LabelSheet.h"

#include <QString>
#include <QVector>

#include <memory>

class BarcodeData;
class DeliveryRecorder;
class ImageHandler;
class Master;
class WorkingFolderHold;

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
// PDF under a name that is free in the working folder (freeWorkingName: a file of the PDF's name
// kept there is never touched) and move it beside the workbook, replacing the one there, paced
// as PassSchedule says. The record is marked used once its PDF is written. Failures other than a
// failed move are thrown to the caller, after the pass's pages and unfinished PDF are removed.
// Refused with an error line, and NoPdf:
// - a PDF that would replace its own workbook, before anything is written;
// - a PDF whose page count, as a PDF reader finds it, is not the number of rows, however it was
//   made: it is removed, never delivered;
// - hold given, a working folder that another run holds by now (WorkingFolderHold::confirm,
//   asked after every page and before the delivery): the pass stops there, delivers nothing and
//   clears nothing that the other run may be using.
// recorder, when given, hears of the finished PDF before its delivery and of the delivery's end.
// issued, when given, looks the rows' sample IDs up in the label register once the columns are
// checked, before the first page: warning lines for IDs issued before, or, when it refuses them,
// error lines and NoPdf.
BatchOutcome runBatchPass(Master &master, BarcodeData &record, ImageHandler &composer,
                          const BatchTarget &target, WorkingFolderHold *hold = nullptr,
                          DeliveryRecorder *recorder = nullptr, const IssuedIdLookup &issued = {});
