#include "BatchWorker.h"

#include "core/Master.h"
#include "data/barcodeData.h"
#include "flows/PassSchedule.h"

#include <exception>

BatchWorker::BatchWorker(BatchHost &host)
    : m_host(host)
    , m_thread([this] { run(); })
{
}

BatchWorker::~BatchWorker()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wakeUp.notify_all();
    m_thread.join();
}

void BatchWorker::wake(WorkingFolderHold hold)
{
    // Taking the lock orders the raised flag before the thread's test of it: no wake-up is lost.
    std::lock_guard lock(m_mutex);
    m_hold = std::move(hold);
    m_wakeUp.notify_all();
}

void BatchWorker::runFlagLowered()
{
    std::lock_guard lock(m_mutex);
    if (!m_passRunning)
        m_hold.release();
}

void BatchWorker::passOver(bool runEnded)
{
    std::lock_guard lock(m_mutex);
    if (runEnded || !m_host.passMaster().onGenerate())
        m_hold.release();
    m_passRunning = false;
}

void BatchWorker::run()
{
    Master &master = m_host.passMaster();
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            m_wakeUp.wait(lock, [&] { return m_quit.load() || master.onGenerate(); });
            if (m_quit)
                return;
            // Marked running before the flag is acted on, so a single label never starts beside a pass.
            m_passRunning = true;
        }
        if (!master.onGenerate()) { // lowered again meanwhile
            passOver(true);
            continue;
        }
        const bool normalEnd = runOnePass();
        passOver(normalEnd);
        if (normalEnd)
            PassSchedule::afterPass(master);
    }
}

bool BatchWorker::runOnePass()
{
    Master &master = m_host.passMaster();
    try {
        BatchPassInputs inputs = m_host.passInputs();
        if (!inputs.record)
            inputs.record = std::make_shared<BarcodeData>(&master, std::nullopt);
        // The hold is the pass's alone while it runs: it is given back only between passes.
        const BatchOutcome outcome =
            runBatchPass(master, *inputs.record, m_host.passComposer(), inputs.target, &m_hold);
        m_host.lowerRunFlag();
        Q_EMIT passEnded(outcome == BatchOutcome::MoveFailed);
        return true;
    } catch (const std::exception &e) {
        master.status_write(QStringLiteral(" Exception ") + QString::fromUtf8(e.what()));
    } catch (...) {
        master.status_write(QStringLiteral(" Exception unknown failure"));
    }
    return false;
}
