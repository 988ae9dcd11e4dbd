/*
 * Scales a grey image in two passes, rows first and then columns. For each axis a table is built
 * that gives every output position its first source position and a fixed number of integer
 * weights. The horizontal pass fills a small ring of scaled rows, and the vertical pass blends the
 * ring into one output row at a time, so the whole intermediate image is never held.
 */
#include "render/Resampler.h"

#include "render/RecycledImage.h"
#include "render/ResampleRows.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

using resample::AxisWeights;

namespace {

// The kernel is 1 at 0 and falls to 0 at 1 and 2. Halfway between two pixels the four taps weigh
// -0.0625, 0.5625, 0.5625 and -0.0625, which add up to 1.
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
    // The limit at 0 is 1; the division below would give NaN there.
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
    // Three equal weights round to 5461 each, 16383 in all, so the first of them gets the missing
    // 1 and the sum is exactly 16384.
    out[largest] = int16_t(out[largest] + ((1 << resample::kWeightBits) - total));
}

// Whether source position j of a 4x enlargement uses the same offsets and weights as `ref`.
bool samePhases(const AxisWeights &axis, int j, int ref)
{
    for (int p = 0; p < 4; ++p) {
        const int i = 4 * j + p, r = 4 * ref + p;
        if (axis.first[i] - j != axis.first[r] - ref
            || !std::equal(&axis.w[size_t(i) * 4], &axis.w[size_t(i) * 4 + 4], &axis.w[size_t(r) * 4]))
            return false;
    }
    return true;
}

void findQuadRun(AxisWeights &axis, int inSize)
{
    // Only a 4x enlargement with four taps repeats its weights for every source position. The run
    // grows outwards from the middle, where no window is cut off by an edge, and excludes quadTo:
    // for 100 source pixels it is 2 to 98, as the windows of the two outermost positions on each
    // side are clipped.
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

AxisWeights axisWeights(int inSize, int outSize, ResampleFilter filter)
{
    double (*kernel)(double) = filter == ResampleFilter::Bicubic ? keysCubic : lanczos3;
    const double scale = double(inSize) / outSize;
    const double stretch = std::max(scale, 1.0); // widened when shrinking, so that it averages
    const double support = (filter == ResampleFilter::Bicubic ? 2.0 : 3.0) * stretch;

    std::vector<int> lo(outSize), hi(outSize);
    int taps = 1;
    for (int i = 0; i < outSize; ++i) {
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
        // Every position stores the same number of taps, so a window clipped at the far edge is
        // moved back to stay inside the source. With 100 pixels, 4 taps and lo 97, first becomes
        // 96 and its weight stays 0.
        const int first = std::min(lo[i], inSize - taps);
        std::fill(raw.begin(), raw.end(), 0.0);
        for (int j = lo[i]; j < hi[i]; ++j)
            raw[j - first] = kernel((j + 0.5 - centre) / stretch);
        axis.first[i] = first;
        quantise(raw.data(), taps, &axis.w[size_t(i) * taps]);
    }
    findQuadRun(axis, inSize);
    return axis;
}

} // namespace

QImage resampleGrey(const QImage &grey, QSize size, ResampleFilter filter)
{
    if (size.isEmpty() || grey.isNull())
        throw std::runtime_error("Cannot scale an image to or from an empty size");
    if (grey.format() != QImage::Format_Grayscale8)
        throw std::runtime_error("Only 8-bit grey images can be scaled");
    if (size == grey.size())
        return grey; // pixel centres meet pixel centres: every weight but one is zero

    const AxisWeights across = axisWeights(grey.width(), size.width(), filter);
    const AxisWeights down = axisWeights(grey.height(), size.height(), filter);
    const int width = size.width();
    constexpr qint64 kLarge = 1 << 20;
    QImage out = qint64(width) * size.height() >= kLarge ? recycledGreyImage(size)
                                                         : QImage(size, QImage::Format_Grayscale8);

    // Horizontally scaled source rows live in a ring of `down.taps` rows, each made once, just
    // before the first output row that needs it; output rows are made top to bottom.
    std::vector<int16_t> ring(size_t(down.taps) * width);
    std::vector<const int16_t *> rows(down.taps);
    resample::RowWeights weights;
    int next = 0;
    for (int y = 0; y < size.height(); ++y) {
        const int first = down.first[y];
        // The first rows never decrease, so next only moves forward. Row next overwrites row next
        // - taps, which lies before the current window and is no longer needed.
        for (next = std::max(next, first); next < first + down.taps; ++next)
            resample::horizontalPass(grey.constScanLine(next), &ring[size_t(next % down.taps) * width], across);
        // Puts the ring back into source order to match the weights: with 4 taps and first 5, rows
        // 5 to 8 sit in slots 1, 2, 3 and 0.
        for (int k = 0; k < down.taps; ++k)
            rows[k] = &ring[size_t((first + k) % down.taps) * width];
        weights.set(&down.w[size_t(y) * down.taps], down.taps);
        resample::verticalPass(rows.data(), weights, width, out.scanLine(y));
    }
    return out;
}
