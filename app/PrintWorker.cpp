#include "PrintWorker.h"

#include <QMetaObject>

PrintWorker::PrintWorker(QObject *parent)
    : QObject(parent)
{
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
    if (m_thread.joinable())
        m_thread.join(); // the last piece has ended (its follow-up ran); only its thread is left
    m_busy = true;
    m_thread = std::thread([this, work = std::move(work), done = std::move(done)]() mutable {
        work();
        // Queued to the GUI thread; dropped with this object if it is gone by then.
        QMetaObject::invokeMethod(
            this,
            [this, done = std::move(done)] {
                m_busy = false;
                if (done)
                    done();
            },
            Qt::QueuedConnection);
    });
    return true;
}
