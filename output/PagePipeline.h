#pragma once

#include "core/WorkerThread.h"
#include "output/Deflate.h"
#include "raster/PageEnlarger.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <deque>
#include <exception>
#include <memory>
#include <stop_token>

class StreamedPdf;

// A page file as it was written: its name in the page folder and its size in bytes.
struct WrittenPage {
    QString name;
    qint64 size = 0;
    bool operator==(const WrittenPage &other) const = default;
};

// Writes the pages of a batch on a thread of its own while the caller composes the next ones.
// Each page's rows are compressed once, in bands shared with a helper thread, bands of rows that
// are the template's only on the first page that has them; the same bytes become the page's PNG
// file and the next page of the PDF written alongside (when there is one). Pages are written in the order
// submitted, and how many are under way at once is bounded by the enlarger's buffers, which come
// back to it once their page is on disk. After a failure nothing more is written: the failure comes
// out of the next submit() or of finish(), and the folder holds exactly the pages before it.
class PagePipeline {
public:
    PagePipeline(PageEnlarger &buffers, std::unique_ptr<StreamedPdf> pdf);
    PagePipeline(const PagePipeline &) = delete;
    PagePipeline &operator=(const PagePipeline &) = delete;
    // Waits for the pages under way; failures are dropped (call finish() to see them).
    ~PagePipeline();

    // Queues a page (its buffer is given back to the enlarger once compressed) for the file path.
    // Throws the failure of an earlier page.
    void submit(PageEnlarger::Page *page, const QString &path);

    // Waits until every page is written; throws the first failure.
    void finish();

    // After finish(): the PDF of the pages (null if there was none), and the files written.
    std::unique_ptr<StreamedPdf> takePdf();
    QList<WrittenPage> writtenPages();
    // After finish(): the pixel hash of each page written, in order (core/PixelHash.h).
    QStringList pixelHashes();
    // After finish(): the bands of the template kept and how often they were used (null before
    // the first page).
    const TemplateBands *templateBands() const { return m_templateBands.get(); }

private:
    struct Job {
        PageEnlarger::Page *page;
        QString path;
    };
    void run(std::stop_token stop);
    void write(const Job &job);
    void throwFailure();

    PageEnlarger &m_buffers;
    std::unique_ptr<StreamedPdf> m_pdf;
    std::unique_ptr<TemplateBands> m_templateBands; // the writing thread's; bands of the first page
    HelperThread m_helper;
    // Under m_thread's lock:
    QList<WrittenPage> m_written;
    QStringList m_pixelHashes;
    std::deque<Job> m_queue;
    bool m_busy = false;
    std::exception_ptr m_failure;
    WorkerThread m_thread;
};
