#pragma once

#include "core/Master.h"

#include <atomic>

// The command line as a master: status lines go to standard output in plain text, one per line;
// a bar of the pages written goes to standard error when it is a terminal; the path of the
// delivered PDF goes to standard error; pacing pauses are skipped.
class CliMaster : public Master {
public:
    explicit CliMaster(bool showProgressBar);
    ~CliMaster() override;

    void status_write(const QString &message, const QString &type = QStringLiteral("x")) override;
    void ProgressUpdate(double progress) override;
    double progressVal() const override { return m_progress.load(); }
    bool onGenerate() const override;
    void pacingPause(int) override {}
    void pagesWritten(int written, int total) override;
    // The PDF's full path on standard error, one line, after the status lines of its flow.
    void pdfDelivered(const QString &path) override;
    // The PDF delivered last; empty before the first.
    QString deliveredPdf() const { return m_delivered; }

    // Raises / lowers the run flag; lowered, it stops a batch before its next page. A stop signal
    // lowers it (StopSignals).
    static void raiseRunFlag();
    static void lowerRunFlag();

private:
    std::atomic<double> m_progress{0};
    bool m_showProgressBar;
    bool m_barDrawn = false;
    QString m_delivered;
};
