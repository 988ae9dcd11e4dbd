#pragma once

#include "core/Master.h"

#include <atomic>

// The command line as a master: status lines go to standard output in plain text, one per line;
// a progress bar goes to standard error when it is a terminal; pacing pauses are skipped.
class CliMaster : public Master {
public:
    explicit CliMaster(bool showProgressBar);
    ~CliMaster() override;

    void status_write(const QString &message, const QString &type = QStringLiteral("x")) override;
    void ProgressUpdate(double progress) override;
    double progressVal() const override { return m_progress.load(); }
    bool onGenerate() const override;
    std::shared_ptr<BarcodeData> barcodeData() const override { return m_record; }
    void pacingPause(int) override {}

    void setRecord(std::shared_ptr<BarcodeData> record) { m_record = std::move(record); }
    // Raises the run flag; an interrupt (Ctrl+C) lowers it, which stops a batch before its next page.
    void raiseRunFlag();

private:
    void drawProgressBar(double progress);

    std::atomic<double> m_progress{0};
    std::shared_ptr<BarcodeData> m_record;
    bool m_showProgressBar;
    bool m_barDrawn = false;
};
