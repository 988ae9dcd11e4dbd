#pragma once

#include "bin/PrinterCalibration.h"
#include "register/RegisterRecords.h"

#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

class Master;

// Pages from first to last, counted from 1.
struct PageRange {
    int first = 1;
    int last = 1;
};

// What to print on, and how often.
struct PrintRequest {
    QString printer; // empty: the default printer
    int copies = 1;
    bool collate = true;
    std::optional<PageRange> pages; // all when empty
    // The paper: one the printer knows by this name ("A4"), or one of this size (points), as a
    // print dialog chose it. Neither: the queue's default paper, in every path alike.
    QString paperName;
    std::optional<QSizeF> paperSize;
    // Asked while the job is made and sent: true stops it, and a job already made is cancelled.
    std::function<bool()> stopped;
};

struct PrintResult {
    bool accepted = false;
    bool stopped = false; // stopped by request.stopped: no job is left behind
    QString printer; // as CUPS names it, or as asked for when it was not found
    int jobId = 0;
    int pages = 0;    // in the job, one copy
    qint64 bytes = 0; // the job's document
    QString paper;       // the paper printed on, as the printer names it to people ("A4")
    QString calibration; // the calibration applied, in words (PrinterCalibration::describe)
};

// Prints the PDF at path on a printer of CUPS, each page at its true size (its page box) on the
// paper, at the top left of the printable area or on a paper of its own size, with the printer's
// calibration from calibrations, never scaled to fit. The PDF is read whole first: the job holds
// the file as it was then. Writes the status lines: printing started (printer, pages, paper), a
// warning when the calibration was made on another paper or takes the sheet a little past the
// printable area, the job accepted (its id), or an error line naming the printer and the reason
// (unknown printer, print system unreachable, printer stopped, job refused, no such file or no
// regular file, a calibration that cannot be used, sheet larger than the printable area with or
// without its calibration, no such pages or paper, stopped). Blocks while the job is sent: call
// it off the GUI thread.
PrintResult printPdf(Master &master, const QString &path, const PrintRequest &request,
                     const PrinterCalibrations &calibrations);

// Prints the calibration sheet as printPdf prints a label sheet: with `calibration` when given
// (values still being tried), otherwise with the printer's stored one.
PrintResult printCalibrationSheet(Master &master, const PrintRequest &request, const PrinterCalibrations &calibrations,
                                  const std::optional<PrinterCalibration> &calibration = std::nullopt);

// An accepted job as the label register records it (mode "pdf" or "calibration"), without the
// PDF's SHA-256 and run, which the recorder adds.
PrintJobRecord printJobRecord(const PrintResult &result, const PrintRequest &request, const QString &mode);
