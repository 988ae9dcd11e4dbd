/*
 * Takes composed pages from the caller and writes them on a second thread. submit() queues a page;
 * run() takes pages out one at a time, and write() compresses each, saves its PNG, hashes its
 * pixels and adds it to the PDF if there is one. The queue, the busy flag, the first failure and
 * the result lists are shared under m_thread's lock. The results are meant to be read after
 * finish(), which waits until the queue has drained.
 */
#include "output/PagePipeline.h"

#include "core/PixelHash.h"
#include "output/Deflate.h"
#include "output/PngWriter.h"
#include "output/StreamedPdf.h"

#include <QFileInfo>
#include <QScopeGuard>

PagePipeline::PagePipeline(PageEnlarger &buffers, std::unique_ptr<StreamedPdf> pdf)
    : m_buffers(buffers)
    , m_pdf(std::move(pdf))
{
    m_thread.start([this](std::stop_token stop) {
        yieldToForeground();
        run(stop);
    });
}

PagePipeline::~PagePipeline()
{
    m_thread.stop(); // the pages queued are still written (or skipped after a failure)
}

void PagePipeline::submit(PageEnlarger::Page *page, const QString &path)
{
    {
        std::lock_guard lock(m_thread.mutex());
        // Clearing page marks that the queue has taken it. A page still set after this block has
        // to be released here, or its buffer would never return to the enlarger.
        if (!m_failure) {
            m_queue.push_back({page, path});
            page = nullptr;
        }
    }
    if (page) { // not taken: an earlier page failed
        m_buffers.release(page);
        throwFailure();
    }
    m_thread.wake();
}

void PagePipeline::finish()
{
    std::unique_lock lock(m_thread.mutex());
    // An empty queue is not enough: the last page has already left it while write() is still at
    // work, and m_busy covers that time.
    m_thread.waitUntil(lock, [this] { return m_queue.empty() && !m_busy; });
    lock.unlock();
    throwFailure();
}

void PagePipeline::throwFailure()
{
    std::lock_guard lock(m_thread.mutex());
    if (m_failure)
        std::rethrow_exception(m_failure);
}

std::unique_ptr<StreamedPdf> PagePipeline::takePdf()
{
    std::lock_guard lock(m_thread.mutex());
    return std::move(m_pdf);
}

QList<WrittenPage> PagePipeline::writtenPages()
{
    std::lock_guard lock(m_thread.mutex());
    return m_written;
}

QStringList PagePipeline::pixelHashes()
{
    std::lock_guard lock(m_thread.mutex());
    return m_pixelHashes;
}

void PagePipeline::run(std::stop_token stop)
{
    std::unique_lock lock(m_thread.mutex());
    // Asked to stop, the thread still writes what is queued.
    while (m_thread.waitForWork(lock, stop, [this] { return !m_queue.empty(); })) {
        const Job job = m_queue.front();
        m_queue.pop_front();
        const bool skip = m_failure != nullptr;
        // Set under the same lock as the pop, so finish() cannot see an empty queue and an idle
        // thread while a page is in hand.
        m_busy = true;
        lock.unlock();
        std::exception_ptr failure;
        if (skip)
            m_buffers.release(job.page);
        else
            try {
                write(job);
            } catch (...) {
                failure = std::current_exception();
            }
        lock.lock();
        if (failure && !m_failure)
            m_failure = failure;
        m_busy = false;
        m_thread.wake();
    }
}

void PagePipeline::write(const Job &job)
{
    // The page keeps its buffer until it is on disk, so the buffers bound the pages under way.
    const auto giveBack = qScopeGuard([&] { m_buffers.release(job.page); });
    const QSize size = job.page->image.size();
    const std::vector<bool> &sameAsTemplate = job.page->sameAsTemplate;
    if (!m_templateBands)
        m_templateBands = std::make_unique<TemplateBands>(size.height(), &sameAsTemplate, &job.page->image);
    PageDeflate deflate(job.page->image, sameAsTemplate, *m_templateBands);
    m_helper.forEach(deflate.bandCount(), [&deflate](int band) { deflate.compress(band); });
    const QByteArray rows = deflate.join();
    // The PNG comes before the PDF: if writing it throws, the PDF gets no page that the folder
    // lacks.
    const qint64 bytes = writeGreyPng(job.path, size, rows);
    const QString pixelHash = pagePixelHash(job.page->image);
    if (m_pdf) {
        try {
            m_pdf->addPage(size, rows);
        } catch (...) {
            // The PDF is then gathered from the page files, which reports its own failure.
            m_pdf.reset();
        }
    }
    // Recorded last and together, so entry i of both lists belongs to the same fully written page.
    std::lock_guard lock(m_thread.mutex());
    m_written.append({QFileInfo(job.path).fileName(), bytes});
    m_pixelHashes.append(pixelHash);
}
