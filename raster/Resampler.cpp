/*
 * Scales 8-bit grey images in two passes with Q14 integer weights worked out once per axis. Each
 * source row is first scaled across to 16-bit samples and kept in a small ring of rows; each
 * output row is then a weighted sum of the ring's rows. resampleChanged runs the same two passes,
 * but only over the output columns that changed source pixels can reach, so its target must
 * already be right everywhere else. The weights are only read once the constructor is done, which
 * lets calls on separate row ranges share one resampler. resampleGrey is the one-shot entry and
 * keeps resamplers by size and filter.
 */
#include "raster/Resampler.h"

#include "raster/RecycledImage.h"
#include "raster/ResampleRows.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>
#include <stdexcept>
#include <vector>

using resample::AxisWeights;

namespace {

// Is 1 at 0 and 0 at distances 1 and 2, so a sample that falls on a pixel centre keeps its value.
// Halfway between two pixels the four weights are -0.0625, 0.5625, 0.5625 and -0.0625, which sum
// to 1.
double keysCubic(double x)
{
    constexpr double a = -0.5;
    x = std::abs(x);
    if (x < 1)
        return ((a + 2) * x - (a + 3)) * x * x + 1;
    if (x < 2)
        return (((x - 5) * x + 8) * x - 4) * a;
    return 0;
}

double sinc(double x)
{
    // Without this the division below would be 0 / 0, and the NaN would spread to the whole weight
    // set through its sum.
    if (x == 0)
        return 1;
    x *= 3.14159265358979323846;
    return std::sin(x) / x;
}

double lanczos3(double x)
{
    return std::abs(x) < 3 ? sinc(x) * sinc(x / 3) : 0;
}

// Normalises raw weights to Q14; the rounding error goes to the largest weight, so a flat
// area stays exactly flat.
void quantise(const double *raw, int count, int16_t *out)
{
    // Windows cut off at an image edge do not sum to 1; dividing by the sum restores the
    // brightness there.
    double sum = 0;
    for (int k = 0; k < count; ++k)
        sum += raw[k];
    int total = 0;
    int largest = 0;
    for (int k = 0; k < count; ++k) {
        out[k] = int16_t(std::lround(raw[k] / sum * (1 << resample::kWeightBits)));
        total += out[k];
        if (raw[k] > raw[largest])
            largest = k;
    }
    // Three equal weights round to 5461 each, 16383 in all; the first of them then becomes 5462 to
    // make 16384.
    out[largest] = int16_t(out[largest] + ((1 << resample::kWeightBits) - total));
}

// Whether source position j of a 4x enlargement uses the same offsets and weights as `ref`.
bool samePhases(const AxisWeights &axis, int j, int ref)
{
    for (int p = 0; p < 4; ++p) {
        const int i = 4 * j + p, r = 4 * ref + p;
        // Offsets are compared relative to the source position, as the windows move on by one
        // sample with it.
        if (axis.first[i] - j != axis.first[r] - ref
            || !std::equal(&axis.w[size_t(i) * 4], &axis.w[size_t(i) * 4 + 4], &axis.w[size_t(r) * 4]))
            return false;
    }
    return true;
}

// Grows the run outwards from the middle until a window is shifted or cut by an edge. For 16
// samples enlarged to 64 the run is 2 to 14. horizontalQuad takes the weights at quadFrom for the
// entire run, so one position with other weights in it would give wrong pixels. When the
// conditions fail, both ends stay 0 and the run is empty.
void findQuadRun(AxisWeights &axis, int inSize)
{
    if (axis.taps != 4 || int(axis.first.size()) != 4 * inSize || inSize < 16)
        return;
    const int middle = inSize / 2;
    int from = middle, to = middle + 1;
    while (from > 0 && samePhases(axis, from - 1, middle))
        --from;
    while (to < inSize && samePhases(axis, to, middle))
        ++to;
    axis.quadFrom = from;
    axis.quadTo = to;
}

// Goes over the outputs twice: first to find the widest window, then to fill weights, as every
// output must have the same number of taps. Narrower windows are filled up with zeros.
AxisWeights axisWeights(int inSize, int outSize, ResampleFilter filter)
{
    double (*kernel)(double) = filter == ResampleFilter::Bicubic ? keysCubic : lanczos3;
    const double scale = double(inSize) / outSize;
    const double stretch = std::max(scale, 1.0); // widened when shrinking, so that it averages
    const double support = (filter == ResampleFilter::Bicubic ? 2.0 : 3.0) * stretch;

    std::vector<int> lo(outSize), hi(outSize);
    int taps = 1;
    for (int i = 0; i < outSize; ++i) {
        // The output pixel's centre in source coordinates. In a 4x enlargement output 8 has its
        // centre at 2.125, and the bicubic window is source pixels 0 to 3.
        const double centre = (i + 0.5) * scale;
        lo[i] = std::max(0, int(std::floor(centre - support + 0.5)));
        hi[i] = std::min(inSize, int(std::floor(centre + support + 0.5)));
        taps = std::max(taps, hi[i] - lo[i]);
    }
    AxisWeights axis;
    axis.taps = taps;
    axis.first.resize(outSize);
    axis.w.assign(size_t(outSize) * taps, 0);
    std::vector<double> raw(taps);
    for (int i = 0; i < outSize; ++i) {
        const double centre = (i + 0.5) * scale;
        // Near the end the window moves left so that it never reads past the source. In 16 to 64,
        // output 63 needs only pixels 14 and 15, so it starts at 12 and its first two weights are
        // zero.
        const int first = std::min(lo[i], inSize - taps);
        std::fill(raw.begin(), raw.end(), 0.0);
        for (int j = lo[i]; j < hi[i]; ++j)
            raw[j - first] = kernel((j + 0.5 - centre) / stretch);
        axis.first[i] = first;
        quantise(raw.data(), taps, &axis.w[size_t(i) * taps]);
    }
    findQuadRun(axis, inSize);
    axis.inSize = inSize;
    if (axis.quadTo - axis.quadFrom < 8 && taps > 4) {
        // Rounds up to a multiple of eight: six taps become eight, the last two with weight zero.
        axis.w8Taps = (taps + 7) / 8 * 8;
        axis.w8.assign(size_t(outSize) * axis.w8Taps, 0);
        for (int i = 0; i < outSize; ++i)
            std::copy_n(&axis.w[size_t(i) * taps], taps, &axis.w8[size_t(i) * axis.w8Taps]);
    }
    return axis;
}

} // namespace

// Keeps the list sorted and its spans apart, which the binary searches rely on. Spans that merely
// touch are merged too: adding 3..6 to 0..3, 5..8, 12..15 gives 0..8, 12..15.
void addSpan(SpanList &list, Span span)
{
    if (span.isEmpty())
        return;
    // The first span that ends at or after the new one's start, and the first that starts after its end.
    auto first = std::lower_bound(list.begin(), list.end(), span.from, [](Span s, int x) { return s.to < x; });
    auto last = std::upper_bound(first, list.end(), span.to, [](int x, Span s) { return x < s.from; });
    if (first != last) {
        span.from = std::min(span.from, first->from);
        span.to = std::max(span.to, (last - 1)->to);
        first = list.erase(first, last);
    }
    list.insert(first, span);
}

struct GreyResampler::Weights {
    AxisWeights across;
    AxisWeights down;
    // For each source column, the first output column whose taps reach it, and the first one past
    // those (outputs read ascending windows of taps).
    std::vector<int> firstReading;
    std::vector<int> pastReading;
};

namespace {

// Turns the windows round, from source position to the outputs that read it. Taps of weight zero
// count as well, so a range may be too wide but not too narrow. In 16 to 64 bicubic, source column
// 5 is read by outputs 14 to 29, stored as 14 and 30.
void findReaders(const AxisWeights &axis, int inSize, std::vector<int> &first, std::vector<int> &past)
{
    first.assign(size_t(inSize), int(axis.first.size()));
    past.assign(size_t(inSize), 0);
    for (int x = 0; x < int(axis.first.size()); ++x) {
        for (int k = 0; k < axis.taps; ++k) {
            const size_t j = size_t(axis.first[x] + k);
            first[j] = std::min(first[j], x);
            past[j] = std::max(past[j], x + 1);
        }
    }
}

} // namespace

GreyResampler::GreyResampler(QSize from, QSize to, ResampleFilter filter)
    : m_from(from)
    , m_to(to)
{
    // Must come before the weights are made, which divide by the output size.
    if (from.isEmpty() || to.isEmpty())
        throw std::runtime_error("Cannot scale an image to or from an empty size");
    m_weights = std::make_unique<Weights>(Weights{axisWeights(from.width(), to.width(), filter),
                                                  axisWeights(from.height(), to.height(), filter), {}, {}});
    findReaders(m_weights->across, from.width(), m_weights->firstReading, m_weights->pastReading);
}

GreyResampler::~GreyResampler() = default;

namespace {

void checkInput(const QImage &grey, QSize expected)
{
    if (grey.format() != QImage::Format_Grayscale8)
        throw std::runtime_error("Only 8-bit grey images can be scaled");
    if (grey.size() != expected)
        throw std::runtime_error("The image to scale has another size than the scaling was made for");
}

// Horizontally scaled source rows live in a ring of `down.taps` rows, each made once, just
// before the first output row that needs it; output rows are made top to bottom.
class RowRing {
public:
    RowRing(const AxisWeights &down, int width)
        : m_taps(down.taps)
        , m_width(width)
        , m_samples(size_t(down.taps) * width)
        , m_rowIn(down.taps, -1)
        , m_rows(down.taps)
    {
    }

    // The ring's rows for output rows reading source rows first .. first + taps - 1; make(y, dst)
    // fills a row that is not there yet.
    template <typename Make>
    const int16_t *const *rowsFrom(int first, Make make)
    {
        for (int k = 0; k < m_taps; ++k) {
            const int y = first + k;
            // Successive source rows of one window fall into different slots, so a window cannot
            // overwrite its own rows. With four taps, going from rows 5..8 to 6..9 replaces only
            // slot 1.
            const int slot = y % m_taps;
            int16_t *row = &m_samples[size_t(slot) * m_width];
            if (m_rowIn[slot] != y) {
                make(y, row);
                m_rowIn[slot] = y;
            }
            // Puts the rows back into window order, as the slots are rotated and weight k belongs
            // to row first + k. The pointers hold until the next call.
            m_rows[k] = row;
        }
        return m_rows.data();
    }

private:
    int m_taps;
    int m_width;
    std::vector<int16_t> m_samples;
    std::vector<int> m_rowIn; // source row held by each slot, -1 for none
    std::vector<const int16_t *> m_rows;
};

} // namespace

QImage GreyResampler::resample(const QImage &grey) const
{
    checkInput(grey, m_from);
    if (m_to == m_from)
        return grey; // pixel centres meet pixel centres: every weight but one is zero
    const AxisWeights &across = m_weights->across;
    const AxisWeights &down = m_weights->down;
    const int width = m_to.width();
    constexpr qint64 kLarge = 1 << 20;
    // A recycled image still has old pixels in it; the loop below writes the full width of every
    // row, so none remain.
    QImage out = qint64(width) * m_to.height() >= kLarge ? recycledGreyImage(m_to)
                                                         : QImage(m_to, QImage::Format_Grayscale8);
    RowRing ring(down, width);
    resample::RowWeights weights;
    for (int y = 0; y < m_to.height(); ++y) {
        const int16_t *const *rows = ring.rowsFrom(down.first[y], [&](int source, int16_t *dst) {
            resample::horizontalPass(grey.constScanLine(source), dst, across);
        });
        weights.set(&down.w[size_t(y) * down.taps], down.taps);
        resample::verticalPass(rows, weights, width, out.scanLine(y));
    }
    return out;
}

// out must hold the result for an image that differs from grey only inside the changed spans;
// pixels out of their reach are left as they are.
void GreyResampler::resampleChanged(const QImage &grey, const std::vector<SpanList> &changed, QImage &out) const
{
    if (out.size() != m_to || out.format() != QImage::Format_Grayscale8)
        throw std::runtime_error("Cannot update a resampled image of another size");
    resampleChanged(grey, changed, out.bits(), out.bytesPerLine(), 0, m_to.height());
}

// Writes only rows fromRow to toRow - 1, with a ring of its own, so PageEnlarger can run several
// parts on two threads. The spans in changed must be non-empty and inside the source width, as
// their ends are used as indexes.
void GreyResampler::resampleChanged(const QImage &grey, const std::vector<SpanList> &changed, uchar *out,
                                    qsizetype bytesPerLine, int fromRow, int toRow) const
{
    checkInput(grey, m_from);
    if (int(changed.size()) != m_from.height())
        throw std::runtime_error("Cannot update a resampled image of another size");
    fromRow = std::max(fromRow, 0);
    toRow = std::min(toRow, m_to.height());
    if (fromRow >= toRow)
        return;
    const AxisWeights &across = m_weights->across;
    const AxisWeights &down = m_weights->down;
    // The output columns to make again, per window of source rows (output rows that read the same
    // rows share them), and the spans each source row must be scaled over for all output rows
    // that read it. Kept per thread, cleared rather than freed, so their room is used again.
    thread_local std::vector<SpanList> byWindow, sourceRows;
    byWindow.resize(size_t(m_from.height()));
    sourceRows.resize(size_t(m_from.height()));
    const auto [lowest, highest] = std::minmax_element(down.first.begin() + fromRow, down.first.begin() + toRow);
    // Clears just the source rows this range reads; other entries may hold spans of an earlier
    // call but are not looked at.
    for (int r = *lowest; r < *highest + down.taps; ++r) {
        byWindow[size_t(r)].clear();
        sourceRows[size_t(r)].clear();
    }
    for (int y = fromRow, lastWindow = -1; y < toRow; ++y) {
        const int window = down.first[y];
        // Windows ascend, so equal ones are neighbours. In a 4x bicubic enlargement, output rows
        // 4j + 2 to 4j + 5 share one away from the edges.
        if (window == lastWindow)
            continue;
        lastWindow = window;
        SpanList &outputs = byWindow[size_t(window)];
        // The first reader of a span's first column and the last reader of its last column enclose
        // all outputs it touches, since the windows ascend.
        for (int k = 0; k < down.taps; ++k)
            for (const Span span : changed[size_t(window + k)])
                addSpan(outputs, {m_weights->firstReading[size_t(span.from)], m_weights->pastReading[size_t(span.to - 1)]});
        // The ring scales a source row once, for the first window that needs it, so the row must
        // cover the columns of later windows too. That is why all spans are gathered before any
        // row is scaled.
        for (int k = 0; k < down.taps && !outputs.empty(); ++k)
            for (const Span span : outputs)
                addSpan(sourceRows[size_t(window + k)], span);
    }
    RowRing ring(down, m_to.width());
    resample::RowWeights weights;
    std::vector<const int16_t *> shifted(size_t(down.taps));
    for (int y = fromRow; y < toRow; ++y) {
        const SpanList &outputs = byWindow[size_t(down.first[y])];
        if (outputs.empty())
            continue;
        const int16_t *const *rows = ring.rowsFrom(down.first[y], [&](int source, int16_t *dst) {
            // Only these spans of the ring's row are valid; the rest may be left from another
            // source row. The few extra outputs horizontalPass may make are correct values, so
            // overlaps do no harm.
            for (const Span need : sourceRows[size_t(source)])
                resample::horizontalPass(grey.constScanLine(source), dst, across, need.from, need.to);
        });
        weights.set(&down.w[size_t(y) * down.taps], down.taps);
        for (const Span span : outputs) {
            // verticalPass counts columns from 0, so each row pointer is moved to the start of the
            // span.
            for (int k = 0; k < down.taps; ++k)
                shifted[size_t(k)] = rows[k] + span.from;
            resample::verticalPass(shifted.data(), weights, span.to - span.from, out + y * bytesPerLine + span.from);
        }
    }
}

// Looks at whole rows: one changed pixel in any source row of the window marks the output row as
// changed. PageEnlarger passes the sheet's own changes, so rows merely put back to the template
// still count as unchanged.
void GreyResampler::unchangedRows(const std::vector<SpanList> &changed, std::vector<bool> &unchanged) const
{
    if (int(changed.size()) != m_from.height())
        throw std::runtime_error("The changes given are not those of an image of the resampled size");
    const AxisWeights &down = m_weights->down;
    unchanged.assign(size_t(m_to.height()), true);
    for (int y = 0; y < m_to.height(); ++y)
        for (int k = 0; k < down.taps; ++k)
            if (!changed[size_t(down.first[y] + k)].empty()) {
                unchanged[size_t(y)] = false;
                break;
            }
}

QImage resampleGrey(const QImage &grey, QSize size, ResampleFilter filter)
{
    if (size.isEmpty() || grey.isNull())
        throw std::runtime_error("Cannot scale an image to or from an empty size");
    if (grey.format() != QImage::Format_Grayscale8)
        throw std::runtime_error("Only 8-bit grey images can be scaled");
    if (size == grey.size())
        return grey;
    // A label sheet scales the same few symbol sizes again and again: their weights are kept.
    using Key = std::tuple<int, int, int, int, ResampleFilter>;
    static std::mutex mutex;
    static std::map<Key, std::shared_ptr<const GreyResampler>> kept;
    constexpr size_t kMostKept = 64;
    const Key key{grey.width(), grey.height(), size.width(), size.height(), filter};
    std::shared_ptr<const GreyResampler> resampler;
    {
        std::lock_guard lock(mutex);
        if (const auto found = kept.find(key); found != kept.end())
            resampler = found->second;
    }
    // Built outside the lock so that other sizes need not wait. Two threads may build the same
    // one; emplace keeps the first, and each goes on with its own.
    if (!resampler) {
        resampler = std::make_shared<const GreyResampler>(grey.size(), size, filter);
        std::lock_guard lock(mutex);
        // Dropping all entries at once is fine for calls under way, as their shared_ptr keeps the
        // resampler alive.
        if (kept.size() >= kMostKept)
            kept.clear();
        kept.emplace(key, resampler);
    }
    return resampler->resample(grey);
}
