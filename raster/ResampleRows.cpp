#include "raster/ResampleRows.h"

#include "core/CpuFeatures.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace resample {

namespace {

constexpr int kHorizontalShift = kWeightBits - kMidBits;
constexpr int kVerticalShift = kWeightBits + kMidBits;

// Outputs from..to of the horizontal pass, any weights.
template <int Taps>
void horizontalRange(const uchar *src, int16_t *dst, const AxisWeights &axis, int from, int to)
{
    const int taps = Taps > 0 ? Taps : axis.taps;
    const int16_t *w = axis.w.data() + size_t(from) * taps;
    for (int i = from; i < to; ++i, w += taps) {
        const uchar *s = src + axis.first[i];
        int acc = 1 << (kHorizontalShift - 1);
        for (int k = 0; k < taps; ++k)
            acc += w[k] * s[k];
        dst[i] = int16_t(acc >> kHorizontalShift);
    }
}

#if defined(__SSE2__)
// Any weights, eight taps at a time over the zero-padded weights: for outputs whose eight-byte
// reads stay inside the source row; returns where it stopped.
int horizontalEights(const uchar *src, int16_t *dst, const AxisWeights &axis, int from, int to)
{
    const int taps = axis.w8Taps;
    const __m128i zero = _mm_setzero_si128();
    int i = from;
    for (; i < to && axis.first[i] + taps <= axis.inSize; ++i) {
        const uchar *s = src + axis.first[i];
        const int16_t *w = &axis.w8[size_t(i) * taps];
        __m128i sum = _mm_set_epi32(0, 0, 0, 1 << (kHorizontalShift - 1));
        for (int k = 0; k < taps; k += 8) {
            const __m128i samples = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(s + k)), zero);
            sum = _mm_add_epi32(sum, _mm_madd_epi16(samples, _mm_loadu_si128(reinterpret_cast<const __m128i *>(w + k))));
        }
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
        dst[i] = int16_t(_mm_cvtsi128_si32(sum) >> kHorizontalShift);
    }
    return i;
}
#endif

void horizontalRange(const uchar *src, int16_t *dst, const AxisWeights &axis, int from, int to)
{
    if (axis.taps == 4) {
        horizontalRange<4>(src, dst, axis, from, to);
        return;
    }
#if defined(__SSE2__)
    if (axis.w8Taps > 0)
        from = horizontalEights(src, dst, axis, from, to);
#endif
    horizontalRange<0>(src, dst, axis, from, to);
}

#if defined(__SSE2__)
__m128i weightPair(int16_t a, int16_t b)
{
    return _mm_set1_epi32(int(uint16_t(a)) | int(uint32_t(uint16_t(b)) << 16));
}

// The repeating middle of a 4x enlargement: eight source positions j give the 32 outputs
// 4j .. 4j + 31. Phase p of position j reads source j + offset .. j + offset + 3, offset being
// -2 or -1; all four phases are computed from five shifted copies of the source. Covers the
// source positions jFrom .. jTo - 1 (inside the quad run, which holds at least eight) in blocks
// of eight, the last block moved back to end inside the run; outputs of a block beyond the range
// are computed as well, each as it would be on its own.
void horizontalQuad(const uchar *src, int16_t *dst, const AxisWeights &axis, int jFrom, int jTo)
{
    __m128i pairs[4][2];
    int base[4];
    const int reference = axis.quadFrom;
    for (int p = 0; p < 4; ++p) {
        const int i = 4 * reference + p;
        const int16_t *w = &axis.w[size_t(i) * 4];
        pairs[p][0] = weightPair(w[0], w[1]);
        pairs[p][1] = weightPair(w[2], w[3]);
        base[p] = axis.first[i] - reference + 2; // 0 or 1: which shifted copy holds tap 0
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i round = _mm_set1_epi32(1 << (kHorizontalShift - 1));
    for (int next = jFrom; next < jTo; next += 8) {
        const int j = std::min(next, axis.quadTo - 8);
        __m128i s[5];
        for (int a = 0; a < 5; ++a)
            s[a] = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(src + j - 2 + a)), zero);
        __m128i o[4];
        for (int p = 0; p < 4; ++p) {
            const __m128i *t = s + base[p];
            __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(t[0], t[1]), pairs[p][0]),
                                       _mm_madd_epi16(_mm_unpacklo_epi16(t[2], t[3]), pairs[p][1]));
            __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(t[0], t[1]), pairs[p][0]),
                                       _mm_madd_epi16(_mm_unpackhi_epi16(t[2], t[3]), pairs[p][1]));
            lo = _mm_srai_epi32(_mm_add_epi32(lo, round), kHorizontalShift);
            hi = _mm_srai_epi32(_mm_add_epi32(hi, round), kHorizontalShift);
            o[p] = _mm_packs_epi32(lo, hi);
        }
        // Interleave the phases: o0[j] o1[j] o2[j] o3[j] o0[j+1] ...
        const __m128i a = _mm_unpacklo_epi16(o[0], o[1]), b = _mm_unpacklo_epi16(o[2], o[3]);
        const __m128i c = _mm_unpackhi_epi16(o[0], o[1]), d = _mm_unpackhi_epi16(o[2], o[3]);
        __m128i *out = reinterpret_cast<__m128i *>(dst + 4 * j);
        _mm_storeu_si128(out + 0, _mm_unpacklo_epi32(a, b));
        _mm_storeu_si128(out + 1, _mm_unpackhi_epi32(a, b));
        _mm_storeu_si128(out + 2, _mm_unpacklo_epi32(c, d));
        _mm_storeu_si128(out + 3, _mm_unpackhi_epi32(c, d));
    }
}
#endif

#if defined(ORVELA_AVX2_AT_RUN_TIME)
// The vertical pass sixteen outputs at a time, for widths of sixteen and more: the same sums as
// the SSE2 code, the last sixteen taken once more over the end. AVX2 adds within 128-bit lanes,
// so the packed bytes come out as outputs 0-7 in the low lane and 8-15 in the high one.
__attribute__((target("avx2"))) void verticalAvx2(const int16_t *const *rows, const RowWeights &weights, int width,
                                                   uchar *out)
{
    const int taps = weights.taps();
    const __m128i *pairs = static_cast<const __m128i *>(weights.pairs());
    const __m256i round = _mm256_set1_epi32(1 << (kVerticalShift - 1));
    for (int x = 0;; x += 16) {
        x = std::min(x, width - 16);
        __m256i lo = round, hi = round;
        for (int k = 0; k < taps; k += 2) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(rows[k] + x));
            const __m256i b = k + 1 < taps ? _mm256_loadu_si256(reinterpret_cast<const __m256i *>(rows[k + 1] + x))
                                           : _mm256_setzero_si256();
            const __m256i w = _mm256_broadcastsi128_si256(_mm_loadu_si128(pairs + k / 2));
            lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), w));
            hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), w));
        }
        const __m256i words =
            _mm256_packs_epi32(_mm256_srai_epi32(lo, kVerticalShift), _mm256_srai_epi32(hi, kVerticalShift));
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), _mm256_castsi256_si128(bytes));
        if (x + 16 >= width)
            return;
    }
}
#endif

} // namespace

void horizontalPass(const uchar *src, int16_t *dst, const AxisWeights &axis)
{
    horizontalPass(src, dst, axis, 0, int(axis.first.size()));
}

void horizontalPass(const uchar *src, int16_t *dst, const AxisWeights &axis, int from, int to)
{
#if defined(__SSE2__)
    // The source positions of the quad run whose outputs meet from..to: the quad blocks may make
    // a few outputs on either side too, which the caller's row has room for and may keep.
    const int jFrom = std::max(axis.quadFrom, from / 4);
    const int jTo = std::min(axis.quadTo, (to + 3) / 4);
    if (axis.quadTo - axis.quadFrom >= 8 && jFrom < jTo) {
        horizontalRange(src, dst, axis, from, 4 * jFrom);
        horizontalQuad(src, dst, axis, jFrom, jTo);
        horizontalRange(src, dst, axis, std::max(from, 4 * jTo), to);
        return;
    }
#endif
    horizontalRange(src, dst, axis, from, to);
}

void RowWeights::set(const int16_t *w, int taps)
{
    m_w = w;
    m_taps = taps;
    const int pairCount = (taps + 1) / 2;
    m_pairs.resize(size_t(pairCount) * 4);
    for (int k = 0; k < pairCount; ++k) {
        const int16_t second = 2 * k + 1 < taps ? w[2 * k + 1] : 0;
        const int32_t pair = int32_t(uint16_t(w[2 * k])) | int32_t(uint32_t(uint16_t(second)) << 16);
        std::fill_n(m_pairs.begin() + 4 * k, 4, pair);
    }
}

void verticalPass(const int16_t *const *rows, const RowWeights &weights, int width, uchar *out)
{
#if defined(ORVELA_AVX2_AT_RUN_TIME)
    if (width >= 16 && hasAvx2()) {
        verticalAvx2(rows, weights, width, out);
        return;
    }
#endif
    const int taps = weights.taps();
    int x = 0;
#if defined(__SSE2__)
    const __m128i *pairs = static_cast<const __m128i *>(weights.pairs());
    const __m128i round = _mm_set1_epi32(1 << (kVerticalShift - 1));
    for (; x + 8 <= width; x += 8) {
        __m128i lo = round, hi = round;
        for (int k = 0; k < taps; k += 2) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[k] + x));
            const __m128i b = k + 1 < taps ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[k + 1] + x))
                                           : _mm_setzero_si128();
            const __m128i w = _mm_loadu_si128(pairs + k / 2);
            lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), w));
            hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), w));
        }
        const __m128i words = _mm_packs_epi32(_mm_srai_epi32(lo, kVerticalShift), _mm_srai_epi32(hi, kVerticalShift));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + x), _mm_packus_epi16(words, words));
        // The last few outputs: once more over the last eight, which gives the same for those done.
        if (x + 8 < width && x + 16 > width)
            x = width - 16;
    }
#endif
    const int16_t *w = weights.weights();
    for (; x < width; ++x) {
        int acc = 1 << (kVerticalShift - 1);
        for (int k = 0; k < taps; ++k)
            acc += w[k] * rows[k][x];
        out[x] = uchar(std::clamp(acc >> kVerticalShift, 0, 255));
    }
}

} // namespace resample
