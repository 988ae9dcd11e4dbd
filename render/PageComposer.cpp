/*
 * Composes batch pages on a worker thread, one request ahead of the loop that takes them. request
 * sets m_asked, run picks it up, compose draws and enlarges the sheet, and m_done carries the
 * result to take. Both fields are guarded by the thread's mutex; a failure while composing travels
 * inside the page.
 */
#include "render/PageComposer.h"

#include "render/SheetLayout.h"

#include <utility>

PageComposer::PageComposer(const QVector<LabelSheet> &sheets, PageEnlarger &enlarger, const QImage &templateImage,
                           ReadBackCheck check)
    : m_sheets(sheets)
    , m_enlarger(enlarger)
    , m_template(templateImage)
    , m_check(std::move(check))
    , m_canvas([this](const QString &line) { m_warnings.append(line); })
{
    m_thread.start([this](std::stop_token stop) {
        yieldToForeground();
        run(stop);
    });
}

PageComposer::~PageComposer()
{
    // The worker has to be finished first, because m_done is then read without the lock.
    m_thread.stop();
    if (m_done && m_done->page)
        m_enlarger.release(m_done->page);
}

void PageComposer::request(int row)
{
    {
        std::lock_guard lock(m_thread.mutex());
        m_asked = row;
    }
    m_thread.wake();
}

PageComposer::Page PageComposer::take()
{
    std::unique_lock lock(m_thread.mutex());
    m_thread.waitUntil(lock, [this] { return m_done.has_value(); });
    Page page = std::move(*m_done);
    m_done.reset();
    return page;
}

void PageComposer::run(std::stop_token stop)
{
    std::unique_lock lock(m_thread.mutex());
    // A page asked for when the stop comes is left undone: nobody would take it.
    while (m_thread.waitForWork(lock, stop, [this] { return m_asked.has_value(); }) && !stop.stop_requested()) {
        const int row = *std::exchange(m_asked, std::nullopt);
        // Composing runs unlocked, so request and take are not held up on the mutex meanwhile.
        lock.unlock();
        Page page = compose(row);
        lock.lock();
        m_done = std::move(page);
        m_thread.wake();
    }
}

PageComposer::Page PageComposer::compose(int row)
{
    Page page;
    try {
        m_canvas.drawWorkingSheet(m_template, m_sheets[row], kBatchCellSymbolSize, m_check);
        page.page = m_enlarger.enlarge(m_canvas.image());
    } catch (...) {
        page.failure = std::current_exception();
    }
    // Outside the try, so a failed page brings its warnings too.
    page.warnings = std::exchange(m_warnings, {});
    return page;
}
