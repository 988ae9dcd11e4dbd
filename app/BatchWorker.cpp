#include "BatchWorker.h"

#include "WindowRegister.h"

#include "core/Master.h"
#include "data/barcodeData.h"
#include "flows/IssuedIds.h"
#include "flows/PassSchedule.h"

#include <QDir>

#include <exception>

BatchWorker::BatchWorker(BatchHost &host)
    : m_host(host)
{
    m_thread.start([this](std::stop_token stop) { run(stop); });
}

BatchWorker::~BatchWorker()
{
    m_thread.stop();
}

void BatchWorker::wake(WorkingFolderHold hold)
{
    // Taking the lock orders the raised flag before the thread's test of it: no wake-up is lost.
    std::lock_guard lock(m_thread.mutex());
    m_hold = std::move(hold);
    m_thread.wake();
}

void BatchWorker::runFlagLowered()
{
    std::lock_guard lock(m_thread.mutex());
    if (!m_passRunning)
        m_hold.release();
}

void BatchWorker::passOver(bool runEnded)
{
    std::lock_guard lock(m_thread.mutex());
    if (runEnded || !m_host.passMaster().onGenerate())
        m_hold.release();
    m_passRunning = false;
}

void BatchWorker::run(std::stop_token stop)
{
    Master &master = m_host.passMaster();
    for (;;) {
        {
            std::unique_lock lock(m_thread.mutex());
            if (!m_thread.waitForWork(lock, stop, [&] { return master.onGenerate(); }) || stop.stop_requested())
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
        // Recorded on this thread, which opens the register for the pass and waits on it if need
        // be; the register is asked of earlier issues from this thread too, never the window's.
        RegisterRecorder recorder(windowRegisterChoice(), windowRegisterSay(master));
        // The hold is the pass's alone while it runs: it is given back only between passes.
        const BatchOutcome outcome = runBatchPass(master, *inputs.record, m_host.passComposer(), inputs.target, &m_hold,
                                                  &recorder, folderLookup(QDir::currentPath()));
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
