#include "render/PageWriter.h"

#include "render/PngWriter.h"

PageWriter::~PageWriter()
{
    if (m_pending.valid())
        m_pending.wait();
}

void PageWriter::submit(const QImage &page, const QString &path)
{
    finish();
    // QImage shares its pixels until one side changes them, so handing the page over copies nothing.
    m_pending = std::async(std::launch::async, [page, path] { writePng(page, path); });
}

void PageWriter::finish()
{
    if (m_pending.valid())
        std::future<void>(std::move(m_pending)).get();
}
