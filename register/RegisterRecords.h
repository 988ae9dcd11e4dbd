#pragma once

#include "core/LabelFields.h"

#include <QList>
#include <QString>
#include <QtGlobal>

// What the label register holds: runs (one PDF each), the labels of a run, and print jobs.

// A run is written 'delivering' before its PDF is moved into place and moves once to 'delivered'
// or 'failed'.
enum class RunOutcome { Delivering, Delivered, Failed };
QString outcomeName(RunOutcome outcome); // "delivering", "delivered", "failed"

// What the caller knows of a run; the register adds when, where, who and the program's version.
struct RunRecord {
    QString mode; // "single" or "batch"
    QString workbookPath;
    QString workbookSha256;
    QString pdfPath;
    QString pdfSha256; // of the finished PDF, known before it is moved into place
    int pageCount = 0;
    QString backgroundSha256;
};

// One label sheet of a run.
struct LabelRecord {
    int page = 0;     // from 1
    int sheetRow = 0; // the workbook row; 0 for a single label
    LabelValues values;
    QString cellString;     // the texts the label shows
    QString bottleString;
    QString userInfoString;
    QString pixelHash; // xxHash3 of the page's grey pixels (pagePixelHash)
};

struct PrintJobRecord {
    QString mode = QStringLiteral("pdf"); // "pdf", or "calibration" for the calibration sheet
    QString printer;
    QString paper;
    QString calibration; // the calibration applied, in words; empty for none
    QString pages; // "1-3", empty for all
    int copies = 1;
    int cupsJobId = 0;
    QString pdfSha256; // empty for the calibration sheet, which is no file
    qint64 runId = 0; // 0: a PDF the register does not know
};

// A written record's fate: in the register, or kept in the journal beside it (to be written at the
// next opening) because the register could not take it, for the reason given.
struct Recorded {
    QString journalledBecause;
    bool journalled() const { return !journalledBecause.isEmpty(); }
};

// The run a beginRun wrote: its id in the register (0 while it waits in the journal) and the
// unique id that identifies it everywhere.
struct RunTicket : Recorded {
    qint64 id = 0;
    QString uuid;
};

// A label of an earlier run that carries a sample ID asked about.
struct IssuedLabel {
    QString sampleId;
    qint64 runId = 0;
    QString when; // the run's start, UTC, ISO 8601
    QString osUser;
    QString workstation;
    QString pdfPath;
    int page = 0;
};

struct HistoryQuery {
    QString text;        // part of any label value or label text; empty for all
    QString sinceUtc;    // ISO 8601 bounds of the run's start: since <= started < until
    QString untilUtc;
    QString workstation; // exact; empty for any
    QString osUser;
};

struct PrintedCopy {
    QString time;
    QString printer;
    int copies = 0;
};

struct HistoryRow {
    qint64 runId = 0;
    QString started;
    QString mode;
    QString outcome;
    int page = 0;
    int sheetRow = 0;
    LabelValues values;
    QString cellString;
    QString bottleString;
    QString userInfoString;
    QString pdfPath;
    QString workstation;
    QString osUser;
    QList<PrintedCopy> printed;
};

// What verify() found: the counts, and the first broken link (brokenRun 0 when there is none).
struct VerifyReport {
    qint64 runs = 0;
    qint64 labels = 0;
    qint64 brokenRun = 0;
    QString broken; // what differs, in words
    bool ok() const { return brokenRun == 0; }
};

// Runs that recoverInterrupted() settled.
struct RecoveredRun {
    qint64 runId = 0;
    RunOutcome outcome = RunOutcome::Failed;
};
