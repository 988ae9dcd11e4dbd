#include "raster/PageEnlarger.h"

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
        page->sameAsTemplate.assign(size_t(pageSize.height()), true);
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

// Rows of a page enlarged as one part: each part makes the few source rows at its edges again.
constexpr int kRowParts = 8;

// Differences closer than this are taken as one span: each span costs the filter's margin twice.
constexpr int kJoinGap = 8;

// Where the eight bytes at a and b first differ, or 8 when they are equal.
int firstDifference(const uchar *a, const uchar *b)
{
    quint64 x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    const quint64 differing = x ^ y;
    if (!differing)
        return 8;
    int at = 0;
    while (((differing >> (8 * at)) & 0xFF) == 0) // bytes in memory order on a little-endian machine
        ++at;
    return at;
}

// The next position from x on where a and b differ, or width.
int nextDifference(const uchar *a, const uchar *b, int x, int width)
{
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        for (; x + 8 <= width; x += 8) {
            const int at = firstDifference(a + x, b + x);
            if (at < 8)
                return x + at;
        }
    }
    while (x < width && a[x] == b[x])
        ++x;
    return x;
}

// The runs where row a differs from row b, runs less than kJoinGap apart joined.
void differences(const uchar *a, const uchar *b, int width, SpanList &out)
{
    int x = nextDifference(a, b, 0, width);
    while (x < width) {
        Span run{x, x + 1};
        for (int same = 0; ++x < width && same < kJoinGap;) {
            if (a[x] == b[x]) {
                ++same;
            } else {
                same = 0;
                run.to = x + 1;
            }
        }
        out.push_back(run);
        x = nextDifference(a, b, run.to, width);
    }
}

} // namespace

void PageEnlarger::findChanges(const QImage &sheet, std::vector<SpanList> &spans) const
{
    const int width = m_template.width();
    spans.resize(size_t(m_template.height()));
    for (int y = 0; y < m_template.height(); ++y) {
        SpanList &row = spans[size_t(y)];
        row.clear();
        const uchar *a = sheet.constScanLine(y);
        const uchar *b = m_template.constScanLine(y);
        if (std::memcmp(a, b, size_t(width)) != 0)
            differences(a, b, width, row);
    }
}

PageEnlarger::Page *PageEnlarger::enlarge(const QImage &sheet)
{
    if (sheet.size() != m_template.size() || sheet.format() != QImage::Format_Grayscale8)
        throw std::runtime_error("The sheet to enlarge has another size or kind than its template");
    findChanges(sheet, m_changed);
    Page *page = acquire();
    // What the buffer still shows of its previous page must go back to the template as well.
    m_redo = m_changed;
    for (size_t y = 0; y < m_redo.size(); ++y)
        for (const Span span : page->held[y])
            addSpan(m_redo[y], span);
    try {
        // Parts of rows, taken in turn by both threads; bits() once, as it may copy shared data.
        uchar *const bits = page->image.bits();
        const qsizetype bytesPerLine = page->image.bytesPerLine();
        const int rows = page->image.height();
        m_helper.forEach(kRowParts, [&](int part) {
            m_resampler.resampleChanged(sheet, m_redo, bits, bytesPerLine, rows * part / kRowParts,
                                        rows * (part + 1) / kRowParts);
        });
        m_resampler.unchangedRows(m_changed, page->sameAsTemplate);
    } catch (...) {
        release(page);
        throw;
    }
    std::swap(page->held, m_changed); // the lists' room is used again for the next sheet
    return page;
}
