#pragma once

#include <QtGlobal>

#include <cstdint>
#include <vector>

// Row kernels of the separable resampler (Resampler.cpp). Weights are Q14 fixed point (they
// sum to 1 << 14). The horizontal pass keeps 6 fractional bits in 16-bit samples, which leaves
// room for the filters' overshoot; the vertical pass rounds the Q20 sums back to 8 bits.
namespace resample {

inline constexpr int kWeightBits = 14;
inline constexpr int kMidBits = 6;

// Weights of one axis: output i reads `taps` samples from first[i] with weights w[i * taps + k].
// An exact 4x enlargement with four taps repeats one weight set per phase (i mod 4) away from
// the edges; quadFrom..quadTo is that run of source positions, empty when there is none.
struct AxisWeights {
    int taps = 0;
    std::vector<int> first;
    std::vector<int16_t> w;
    int quadFrom = 0;
    int quadTo = 0;
    // The weights again with zeros up to a multiple of eight taps per output (w8Taps), for the
    // vector code of other filters than the 4x enlargement; empty when unused. inSize: the length
    // of a source row, which the vector code must not read past.
    int w8Taps = 0;
    std::vector<int16_t> w8;
    int inSize = 0;
};

// One source row to 16-bit samples of the output width.
void horizontalPass(const uchar *src, int16_t *dst, const AxisWeights &axis);
// The same for the outputs from..to (dst is still indexed by output position); a few outputs on
// either side of them may be made as well.
void horizontalPass(const uchar *src, int16_t *dst, const AxisWeights &axis, int from, int to);

// Prepared weights of one output row for verticalPass.
class RowWeights {
public:
    void set(const int16_t *w, int taps);
    int taps() const { return m_taps; }
    const int16_t *weights() const { return m_w; }
    const void *pairs() const { return m_pairs.data(); }

private:
    const int16_t *m_w = nullptr;
    int m_taps = 0;
    std::vector<int32_t> m_pairs; // two 16-bit weights per 32-bit lane, repeated four times
};

// One output row: the weighted sum of `taps` horizontally scaled rows, clamped to 0..255.
void verticalPass(const int16_t *const *rows, const RowWeights &weights, int width, uchar *out);

} // namespace resample
