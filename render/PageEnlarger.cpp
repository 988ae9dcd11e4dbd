/*
 * Enlarges sheets by resampling just the parts that differ from a template enlarged once
 * beforehand. enlarge compares the sheet with the template row by row, takes a free buffer, and
 * redoes the spans changed now together with those the buffer still holds. The caller gives the
 * page back through release; with no buffer free, the next enlarge blocks until then.
 */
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
        // A deep copy gives each buffer pixels of its own; held starts with empty rows because the
        // buffer shows the bare template.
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

namespace {

// Differences closer than this are taken as one span: each span costs the filter's margin twice.
constexpr int kJoinGap = 8;

// The runs where row a differs from row b, runs less than kJoinGap apart joined.
void differences(const uchar *a, const uchar *b, int width, SpanList &out)
{
    int x = 0;
    while (x < width) {
        while (x < width && a[x] == b[x])
            ++x;
        if (x == width)
            break;
        Span run{x, x + 1};
        // Differences at 10 and 18 have seven equal pixels between them and become one run from 10
        // up to 19; at 10 and 19 there are eight, so the run ends at 11 and the scan resumes
        // there.
        for (int same = 0; ++x < width && same < kJoinGap;) {
            if (a[x] == b[x]) {
                ++same;
            } else {
                same = 0;
                run.to = x + 1;
            }
        }
        x = run.to;
        out.push_back(run);
    }
}

} // namespace

std::vector<SpanList> PageEnlarger::changedSpans(const QImage &sheet) const
{
    const int width = m_template.width();
    std::vector<SpanList> spans(size_t(m_template.height()));
    for (int y = 0; y < m_template.height(); ++y) {
        const uchar *a = sheet.constScanLine(y);
        const uchar *b = m_template.constScanLine(y);
        if (std::memcmp(a, b, size_t(width)) != 0)
            differences(a, b, width, spans[size_t(y)]);
    }
    return spans;
}

PageEnlarger::Page *PageEnlarger::enlarge(const QImage &sheet)
{
    // Rows are compared as raw bytes over the template's width, so size and format have to match.
    if (sheet.size() != m_template.size() || sheet.format() != QImage::Format_Grayscale8)
        throw std::runtime_error("The sheet to enlarge has another size or kind than its template");
    std::vector<SpanList> changed = changedSpans(sheet);
    Page *page = acquire();
    // What the buffer still shows of its previous page must go back to the template as well.
    std::vector<SpanList> redo = changed;
    for (size_t y = 0; y < redo.size(); ++y)
        for (const Span span : page->held[y])
            addSpan(redo[y], span);
    try {
        m_resampler.resampleChanged(sheet, redo, page->image);
    } catch (...) {
        release(page);
        throw;
    }
    // changed, not redo: the older spans show the template again, so the next page need not redo
    // them.
    page->held = std::move(changed);
    return page;
}
