#pragma once

#include "core/Master.h"

#include <atomic>

#include <sys/resource.h>

// A master for benchmarks: the run flag stays raised, pauses are skipped, lines are dropped.
class QuietMaster : public Master {
public:
    void status_write(const QString &, const QString &) override {}
    void ProgressUpdate(double progress) override { m_progress = progress; }
    double progressVal() const override { return m_progress; }
    bool onGenerate() const override { return true; }
    void pacingPause(int) override {}

private:
    std::atomic<double> m_progress{0};
};

// The process's peak resident memory so far, in MiB.
inline double peakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}
