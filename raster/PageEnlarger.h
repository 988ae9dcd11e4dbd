#pragma once

#include "core/WorkerThread.h"
#include "raster/Resampler.h"

#include <QImage>
#include <QSize>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

// Enlarges working sheets to pages on a few page buffers that are used again and again. A buffer
// starts as the enlarged template; for each sheet only the rows' spans that differ from the
// template, or that differed on the buffer's previous page, are enlarged again. The page is bit
// for bit the full enlargement of the sheet (bicubic), at a fraction of its cost, and no page
// costs fresh memory. The rows of a page are shared out between the calling thread and a helper.
class PageEnlarger {
public:
    struct Page {
        QImage image;
        std::vector<SpanList> held; // per working row: where the page's sheet differed from the template
        // Per page row: true where the row is the enlarged template's, whatever the sheet drew.
        std::vector<bool> sameAsTemplate;
    };

    // workingTemplate: the sheet as it is before anything is drawn on it.
    PageEnlarger(const QImage &workingTemplate, QSize pageSize, int buffers);
    ~PageEnlarger();

    // Waits until a buffer is free, then makes the enlargement of sheet in it. The caller owns
    // the page until it hands it back with release().
    Page *enlarge(const QImage &sheet);
    // The enlarged template: what every page shows where its sheet drew nothing.
    const QImage &enlargedTemplate() const { return m_enlargedTemplate; }
    // Gives a page's buffer back; any thread may call it.
    void release(Page *page);

private:
    Page *acquire();
    // Per row of sheet, the runs where it differs from the template.
    void findChanges(const QImage &sheet, std::vector<SpanList> &spans) const;

    QImage m_template;
    GreyResampler m_resampler;
    QImage m_enlargedTemplate;
    std::vector<std::unique_ptr<Page>> m_pages;
    std::vector<Page *> m_free;
    std::vector<SpanList> m_changed; // scratch of the sheet under way, used by the caller's thread
    std::vector<SpanList> m_redo;
    std::mutex m_mutex;
    std::condition_variable m_freed;
    HelperThread m_helper;
};
