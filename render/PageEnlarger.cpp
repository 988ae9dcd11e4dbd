#include "render/PageEnlarger.h"

#include <cstring>
#include <stdexcept>

PageEnlarger::PageEnlarger(const QImage &workingTemplate, QSize pageSize, int buffers)
    : m_template(workingTemplate)
    , m_resampler(workingTemplate.size(), pageSize, ResampleFilter::Bicubic)
    , m_enlargedTemplate(m_resampler.resample(workingTemplate))
{
    for (int i = 0; i < buffers; ++i) {
        auto page = std::make_unique<Page>();
        page->image = m_enlargedTemplate.copy();
        page->held.resize(size_t(workingTemplate.height()));
        m_free.push_back(page.get());
        m_pages.push_back(std::move(page));
    }
}

PageEnlarger::~PageEnlarger() = default;

PageEnlarger::Page *PageEnlarger::acquire()
{
    std::unique_lock lock(m_mutex);
    m_freed.wait(lock, [this] { return !m_free.empty(); });
    Page *page = m_free.back();
    m_free.pop_back();
    return page;
}

void PageEnlarger::release(Page *page)
{
    {
        std::lock_guard lock(m_mutex);
        m_free.push_back(page);
    }
    m_freed.notify_one();
}

std::vector<Span> PageEnlarger::changedSpans(const QImage &sheet) const
{
    const int width = m_template.width();
    std::vector<Span> spans(size_t(m_template.height()));
    for (int y = 0; y < m_template.height(); ++y) {
        const uchar *a = sheet.constScanLine(y);
        const uchar *b = m_template.constScanLine(y);
        if (std::memcmp(a, b, size_t(width)) == 0)
            continue;
        int from = 0, to = width;
        while (a[from] == b[from])
            ++from;
        while (a[to - 1] == b[to - 1])
            --to;
        spans[size_t(y)] = {from, to};
    }
    return spans;
}

PageEnlarger::Page *PageEnlarger::enlarge(const QImage &sheet)
{
    if (sheet.size() != m_template.size() || sheet.format() != QImage::Format_Grayscale8)
        throw std::runtime_error("The sheet to enlarge has another size or kind than its template");
    std::vector<Span> changed = changedSpans(sheet);
    Page *page = acquire();
    // What the buffer still shows of its previous page must go back to the template as well.
    std::vector<Span> redo = changed;
    for (size_t y = 0; y < redo.size(); ++y)
        redo[y].unite(page->held[y]);
    try {
        m_resampler.resampleChanged(sheet, redo, page->image);
    } catch (...) {
        release(page);
        throw;
    }
    page->held = std::move(changed);
    return page;
}
