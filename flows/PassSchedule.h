#pragma once

#include "render/LabelSheet.h"

class Master;

// The pacing and progress of a batch pass, in one place: every pause a pass takes and every
// progress value it reports. Progress runs 0 at the start, 15 once the sample columns are loaded,
// up by 60 / n with each of the n pages to 75, 85 before the PDF and 100 after its delivery; a
// pass without a PDF ends at 0.
class PassSchedule final : public PageLoopListener {
public:
    explicit PassSchedule(Master &master) : m_master(master) {}

    // Before loading: a 1 s pause, then progress 0.
    void passBegins();
    // The loader's verdict on the sample columns: progress 15, or 0.
    void sampleColumnsChecked(bool valid);
    // After each page: a 0.1 s pause, then the page's progress; the driver hears the page count.
    void pageWritten(int index, int count) override;
    // After the page loop, whatever it did: a 1 s pause, then 85 when a PDF follows, else 0.
    void pagesEnded(bool allWritten);
    // The PDF was written and its move tried: 100.
    void delivered();
    // The pass ends without a PDF after its pages: 0.
    void noPdf();
    // After a pass that ended normally: a 0.5 s pause before the worker waits again.
    static void afterPass(Master &master);

    // Progress after `written` of `total` pages.
    static double pageProgress(int written, int total);

private:
    Master &m_master;
};
