#pragma once

#include "bin/PrinterCalibration.h"

#include <QSizeF>
#include <QString>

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
    // print dialog chose it. Neither: a paper of the sheet's own size where the printer offers
    // one, else its default paper.
    QString paperName;
    std::optional<QSizeF> paperSize;
};

struct PrintResult {
    bool accepted = false;
    QString printer; // as CUPS names it, or as asked for when it was not found
    int jobId = 0;
    int pages = 0;    // in the job, one copy
    qint64 bytes = 0; // the job's document
};

// Prints the PDF at path on a printer of CUPS, each page at its true size (its page box) on the
// paper, at the top left of the printable area or on a paper of its own size, with the printer's
// calibration from calibrations, never scaled to fit. Writes the status lines: printing started
// (printer, pages, paper), the job accepted (its id), or an error line naming the printer and the
// reason (unknown printer, printer stopped, job refused, file gone, sheet larger than the
// printable area, no such pages or paper). Blocks while the job is sent: call it off the GUI
// thread.
PrintResult printPdf(Master &master, const QString &path, const PrintRequest &request,
                     const PrinterCalibrations &calibrations);

// Prints the calibration sheet as printPdf prints a label sheet: with `calibration` when given
// (values still being tried), otherwise with the printer's stored one.
PrintResult printCalibrationSheet(Master &master, const PrintRequest &request, const PrinterCalibrations &calibrations,
                                  const std::optional<PrinterCalibration> &calibration = std::nullopt);
