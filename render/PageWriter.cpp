/*
 * Runs page writes through std::async and settles them strictly from the front of the queue, so
 * the first failure thrown belongs to the earliest failed page.
 */
#include "render/PageWriter.h"

#include "render/PngWriter.h"

#include <QFile>

PageWriter::~PageWriter()
{
    for (auto &page : m_pending)
        page.done.wait();
}

void PageWriter::submit(const QImage &page, const QString &path)
{
    if (int(m_pending.size()) >= kPagesInFlight)
        settleOldest();
    // QImage shares its pixels until one side changes them, so handing the page over copies nothing.
    m_pending.push_back({path, std::async(std::launch::async, [page, path] { writePng(page, path); })});
}

void PageWriter::finish()
{
    while (!m_pending.empty())
        settleOldest();
}

void PageWriter::settleOldest()
{
    Pending oldest = std::move(m_pending.front());
    m_pending.pop_front();
    try {
        oldest.done.get();
    } catch (...) {
        // A later write must have ended before its file is removed, or it could still create the
        // file afterwards.
        for (auto &later : m_pending) {
            later.done.wait();
            QFile::remove(later.path);
        }
        m_pending.clear();
        throw;
    }
}
