#include "render/Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Weights are Q14 fixed point (they sum to 1 << 14). The horizontal pass keeps 6 fractional
// bits in 16-bit samples, which leaves room for the filters' overshoot; the vertical pass
// rounds the Q20 sums back to 8 bits.
constexpr int kWeightBits = 14;
constexpr int kMidBits = 6;
constexpr int kHorizontalShift = kWeightBits - kMidBits;
constexpr int kVerticalShift = kWeightBits + kMidBits;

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
    if (x == 0)
        return 1;
    x *= 3.14159265358979323846;
    return std::sin(x) / x;
}

double lanczos3(double x)
{
    return std::abs(x) < 3 ? sinc(x) * sinc(x / 3) : 0;
}

// Weights of one axis: output i reads `taps` samples from first[i] with weights w[i * taps + k].
struct AxisWeights {
    int taps = 0;
    std::vector<int> first;
    std::vector<int16_t> w;
};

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
        out[k] = int16_t(std::lround(raw[k] / sum * (1 << kWeightBits)));
        total += out[k];
        if (raw[k] > raw[largest])
            largest = k;
    }
    out[largest] = int16_t(out[largest] + ((1 << kWeightBits) - total));
}

AxisWeights axisWeights(int inSize, int outSize, ResampleFilter filter)
{
    double (*kernel)(double) = filter == ResampleFilter::Bicubic ? keysCubic : lanczos3;
    const double scale = double(inSize) / outSize;
    const double stretch = std::max(scale, 1.0);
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
        const int first = std::min(lo[i], inSize - taps);
        std::fill(raw.begin(), raw.end(), 0.0);
        for (int j = lo[i]; j < hi[i]; ++j)
            raw[j - first] = kernel((j + 0.5 - centre) / stretch);
        axis.first[i] = first;
        quantise(raw.data(), taps, &axis.w[size_t(i) * taps]);
    }
    return axis;
}

template <int Taps>
void horizontalFixed(const uchar *src, int16_t *dst, const AxisWeights &axis)
{
    const int16_t *w = axis.w.data();
    const int n = int(axis.first.size());
    for (int i = 0; i < n; ++i, w += Taps) {
        const uchar *s = src + axis.first[i];
        int acc = 1 << (kHorizontalShift - 1);
        for (int k = 0; k < Taps; ++k)
            acc += w[k] * s[k];
        dst[i] = int16_t(acc >> kHorizontalShift);
    }
}

void horizontalAny(const uchar *src, int16_t *dst, const AxisWeights &axis)
{
    const int16_t *w = axis.w.data();
    const int n = int(axis.first.size());
    for (int i = 0; i < n; ++i, w += axis.taps) {
        const uchar *s = src + axis.first[i];
        int acc = 1 << (kHorizontalShift - 1);
        for (int k = 0; k < axis.taps; ++k)
            acc += w[k] * s[k];
        dst[i] = int16_t(acc >> kHorizontalShift);
    }
}

void horizontalPass(const uchar *src, int16_t *dst, const AxisWeights &axis)
{
    if (axis.taps == 4)
        horizontalFixed<4>(src, dst, axis);
    else if (axis.taps == 6)
        horizontalFixed<6>(src, dst, axis);
    else
        horizontalAny(src, dst, axis);
}

uchar clampToByte(int v)
{
    return uchar(std::clamp(v, 0, 255));
}

// One output row: the weighted sum of `taps` horizontally scaled rows.
void verticalPass(const int16_t *const *rows, const int16_t *w, int taps, int width, uchar *out)
{
    int x = 0;
#if defined(__SSE2__)
    for (; x + 8 <= width; x += 8) {
        __m128i lo = _mm_set1_epi32(1 << (kVerticalShift - 1));
        __m128i hi = lo;
        for (int k = 0; k < taps; k += 2) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[k] + x));
            const bool pair = k + 1 < taps;
            const __m128i b = pair ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[k + 1] + x))
                                   : _mm_setzero_si128();
            const int wb = pair ? w[k + 1] : 0;
            const __m128i weights = _mm_set1_epi32(int(uint16_t(w[k])) | int(uint32_t(uint16_t(wb)) << 16));
            lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), weights));
            hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), weights));
        }
        const __m128i words = _mm_packs_epi32(_mm_srai_epi32(lo, kVerticalShift),
                                              _mm_srai_epi32(hi, kVerticalShift));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + x), _mm_packus_epi16(words, words));
    }
#endif
    for (; x < width; ++x) {
        int acc = 1 << (kVerticalShift - 1);
        for (int k = 0; k < taps; ++k)
            acc += w[k] * rows[k][x];
        out[x] = clampToByte(acc >> kVerticalShift);
    }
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
    QImage out(size, QImage::Format_Grayscale8);

    // Horizontally scaled source rows live in a ring of `down.taps` rows, each made once, just
    // before the first output row that needs it.
    std::vector<int16_t> ring(size_t(down.taps) * width);
    std::vector<const int16_t *> rows(down.taps);
    int next = 0;
    for (int y = 0; y < size.height(); ++y) {
        const int first = down.first[y];
        for (next = std::max(next, first); next < first + down.taps; ++next)
            horizontalPass(grey.constScanLine(next), &ring[size_t(next % down.taps) * width], across);
        for (int k = 0; k < down.taps; ++k)
            rows[k] = &ring[size_t((first + k) % down.taps) * width];
        verticalPass(rows.data(), &down.w[size_t(y) * down.taps], down.taps, width, out.scanLine(y));
    }
    return out;
}
