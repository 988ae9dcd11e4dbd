#include "WorkbookReviewer.h"

#include <QMetaObject>

WorkbookReviewer::WorkbookReviewer(QObject *parent)
    : QObject(parent)
{
    m_thread = std::thread([this] { run(); });
}

WorkbookReviewer::~WorkbookReviewer()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_asked.reset();
    }
    m_wakeUp.notify_all();
    m_thread.join();
}

void WorkbookReviewer::review(const QString &path, bool again)
{
    {
        std::lock_guard lock(m_mutex);
        // A choice of the workbook stays one when the same workbook is asked for again before
        // its review began.
        const bool chosenBefore = m_asked && m_asked->path == path && !m_asked->again;
        m_asked = Asked{path, again && !chosenBefore};
    }
    m_wakeUp.notify_all();
}

bool WorkbookReviewer::isBusy() const
{
    std::lock_guard lock(m_mutex);
    return m_asked.has_value() || m_working;
}

void WorkbookReviewer::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wakeUp.wait(lock, [this] { return m_quit || m_asked.has_value(); });
        if (m_quit)
            return;
        const Asked asked = *m_asked;
        m_asked.reset();
        m_working = true;
        lock.unlock();
        auto result = std::make_shared<const WorkbookReview>(reviewWorkbook(asked.path));
        lock.lock();
        // Handed over under the lock and emitted on the owner's thread; dropped with this object
        // if it goes first.
        m_done.emplace_back(std::move(result), asked.again);
        QMetaObject::invokeMethod(this, &WorkbookReviewer::deliver, Qt::QueuedConnection);
        m_working = false;
    }
}

void WorkbookReviewer::deliver()
{
    std::vector<Done> done;
    {
        std::lock_guard lock(m_mutex);
        done.swap(m_done);
    }
    for (const auto &[review, again] : done)
        Q_EMIT reviewed(review, again);
}
