#pragma once

#include "core/Master.h"

#include <atomic>
#include <mutex>

// The command line as a master: status lines go to standard output in plain text, one per line;
// a bar of the pages written goes to standard error when it is a terminal; the path of the
// delivered PDF goes to standard error; pacing pauses are skipped.
class CliMaster : public Master {
public:
    explicit CliMaster(bool showProgressBar);
    ~CliMaster() override;

    // Status lines on standard output; failures (error lines, and " Exception " lines) also on
    // standard error, as "orvela-cli: " and the message, once setFailuresOnStandardError is set.
    void status_write(const QString &message, const QString &type = QStringLiteral("x")) override;
    void setFailuresOnStandardError(bool on) { m_failuresOnStandardError = on; }
    void ProgressUpdate(double progress) override;
    double progressVal() const override { return m_progress.load(); }
    bool onGenerate() const override;
    void pacingPause(int) override {}
    void pagesWritten(int written, int total) override;
    // The PDF's full path on standard error, one line, after the status lines of its flow.
    void pdfDelivered(const QString &path) override;
    // On standard error: "orvela-cli: " and the detail.
    void statusDetail(const QString &detail) override;
    // The PDF delivered last; empty before the first.
    QString deliveredPdf() const;

    // Raises / lowers the run flag; lowered, it stops a batch before its next page. A stop signal
    // lowers it (StopSignals).
    static void raiseRunFlag();
    static void lowerRunFlag();

private:
    void clearBar(); // the bar of the pages, when drawn, is wiped from its line; under m_output

    // Lines come from any thread (a print flow's wait is told from its watch thread): one writer
    // at a time, so lines and the bar never interleave.
    mutable std::mutex m_output;
    std::atomic<double> m_progress{0};
    bool m_showProgressBar;
    bool m_failuresOnStandardError = false;
    bool m_barDrawn = false;
    QString m_delivered;
};
