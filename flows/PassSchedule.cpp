/*
 * Turns the steps of a batch pass into pauses and progress values sent to Master. The calls are
 * expected in the order of the pass: begin, columns checked, each page, pages ended, then
 * delivered or noPdf. No step is remembered, so a call out of order would just report its own
 * value.
 */
#include "flows/PassSchedule.h"

#include "core/Master.h"

namespace {

constexpr int kPauseBeforeLoad = 1000;
constexpr int kPauseAfterPage = 100;
constexpr int kPauseAfterPages = 1000;
constexpr int kPauseAfterPass = 500;

constexpr double kLoaded = 15;
constexpr double kPagesSpan = 60;
constexpr double kBeforePdf = 85;
constexpr double kDone = 100;

} // namespace

void PassSchedule::passBegins()
{
    m_master.pacingPause(kPauseBeforeLoad);
    m_master.ProgressUpdate(0);
}

void PassSchedule::sampleColumnsChecked(bool valid)
{
    m_master.ProgressUpdate(valid ? kLoaded : 0);
}

void PassSchedule::pageWritten(int index, int count)
{
    m_master.pacingPause(kPauseAfterPage);
    // index counts from 0, hence the + 1: the first of 4 pages gives 15 + 60 * 1 / 4 = 30.
    m_master.ProgressUpdate(pageProgress(index + 1, count));
    m_master.pagesWritten(index + 1, count);
}

void PassSchedule::pagesEnded(bool allWritten)
{
    m_master.pacingPause(kPauseAfterPages);
    m_master.ProgressUpdate(allWritten ? kBeforePdf : 0);
}

void PassSchedule::delivered()
{
    m_master.ProgressUpdate(kDone);
}

void PassSchedule::noPdf()
{
    m_master.ProgressUpdate(0);
}

void PassSchedule::afterPass(Master &master)
{
    master.pacingPause(kPauseAfterPass);
}

double PassSchedule::pageProgress(int written, int total)
{
    // Computed from the page count rather than summed step by step, so the last page lands on
    // exactly 75 for any number of pages.
    return kLoaded + kPagesSpan * written / total;
}
