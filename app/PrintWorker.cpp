/*
 * Passes one piece of work at a time to a long-lived thread and runs its follow-up on the GUI
 * thread. run() stores the piece under the lock and wakes the loop. The loop works unlocked, then
 * reaches finishPiece() through a queued signal.
 */
#include "PrintWorker.h"

#include <mutex>
#include <utility>

PrintWorker::PrintWorker(QObject *parent)
    : QObject(parent)
{
    connect(this, &PrintWorker::workDone, this, &PrintWorker::finishPiece, Qt::QueuedConnection);
    m_worker.start([this](std::stop_token stop) {
        std::unique_lock lock(m_worker.mutex());
        // A piece handed over before a stop is still done: a job is never left half sent.
        while (m_worker.waitForWork(lock, stop, [this] { return bool(m_work); })) {
            const std::function<void()> work = std::exchange(m_work, nullptr);
            lock.unlock();
            work();
            lock.lock();
            m_workDone = true;
            Q_EMIT workDone();
        }
    });
}

PrintWorker::~PrintWorker()
{
    m_worker.stop();
}

bool PrintWorker::run(std::function<void()> work, std::function<void()> done)
{
    if (m_busy)
        return false;
    m_busy = true;
    m_done = std::move(done);
    {
        std::lock_guard lock(m_worker.mutex());
        m_work = std::move(work);
        m_workDone = false;
    }
    m_worker.wake();
    return true;
}

void PrintWorker::finishPiece()
{
    {
        std::lock_guard lock(m_worker.mutex());
        if (!m_workDone)
            return;
        m_workDone = false;
    }
    m_busy = false;
    // m_busy is already false and m_done is emptied before the call, so the follow-up may itself
    // start the next piece with run().
    const std::function<void()> done = std::exchange(m_done, nullptr);
    if (done)
        done();
}
