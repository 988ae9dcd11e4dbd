#include "WorkbookReviewer.h"

#include "flows/IssuedIds.h"

#include <QDir>
#include <QMetaObject>

WorkbookReviewer::WorkbookReviewer(QObject *parent)
    : QObject(parent)
{
    m_worker.start([this](std::stop_token stop) { run(stop); });
}

WorkbookReviewer::~WorkbookReviewer()
{
    {
        std::lock_guard lock(m_worker.mutex());
        m_asked.reset();
    }
    m_worker.stop();
}

void WorkbookReviewer::review(const QString &path, bool again)
{
    {
        std::lock_guard lock(m_worker.mutex());
        // A choice of the workbook stays one when the same workbook is asked for again before
        // its review began.
        const bool chosenBefore = m_asked && m_asked->path == path && !m_asked->again;
        m_asked = Asked{path, again && !chosenBefore};
    }
    m_worker.wake();
}

bool WorkbookReviewer::isBusy() const
{
    std::lock_guard lock(m_worker.mutex());
    return m_asked.has_value() || m_working;
}

void WorkbookReviewer::run(std::stop_token stop)
{
    std::unique_lock lock(m_worker.mutex());
    while (m_worker.waitForWork(lock, stop, [this] { return m_asked.has_value(); })) {
        const Asked asked = *m_asked;
        m_asked.reset();
        m_working = true;
        lock.unlock();
        WorkbookReview review = reviewWorkbook(asked.path);
        // The sample IDs issued before, asked of the label register here, off the window's thread.
        review.check.findings += folderLookup(QDir::currentPath())(review.rows);
        auto result = std::make_shared<const WorkbookReview>(std::move(review));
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
        std::lock_guard lock(m_worker.mutex());
        done.swap(m_done);
    }
    for (const auto &[review, again] : done)
        Q_EMIT reviewed(review, again);
}
