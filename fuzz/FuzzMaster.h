#pragma once

#include "core/Master.h"

// A master that keeps nothing: the fuzz targets only look for crashes, hangs and leaks.
class FuzzMaster : public Master {
public:
    void status_write(const QString &, const QString & = QStringLiteral("x")) override {}
    void ProgressUpdate(double progress) override { m_progress = progress; }
    double progressVal() const override { return m_progress; }
    bool onGenerate() const override { return true; }
    void pacingPause(int) override {}

private:
    double m_progress = 0;
};
