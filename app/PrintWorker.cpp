#include "PrintWorker.h"

PrintWorker::PrintWorker(QObject *parent)
    : QObject(parent)
{
    connect(this, &PrintWorker::workDone, this, &PrintWorker::finishPiece, Qt::QueuedConnection);
}

PrintWorker::~PrintWorker()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool PrintWorker::run(std::function<void()> work, std::function<void()> done)
{
    if (m_busy)
        return false;
    m_busy = true;
    m_done = std::move(done);
    m_thread = std::thread([this, work = std::move(work)] {
        work();
        Q_EMIT workDone();
    });
    return true;
}

void PrintWorker::finishPiece()
{
    // The thread ends right after its signal; joining it also makes all it wrote visible here.
    m_thread.join();
    m_busy = false;
    const std::function<void()> done = std::move(m_done);
    m_done = nullptr;
    if (done)
        done();
}
