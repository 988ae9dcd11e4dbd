#pragma once

#include <QImage>
#include <QSize>

#include <memory>
#include <vector>

// Separable two-pass resampling of 8-bit grey images with the filters the composer needs, which
// Qt lacks (its smooth scaling is bilinear, or area averaging when shrinking).
enum class ResampleFilter {
    Bicubic,  // Keys cubic convolution, a = -0.5
    Lanczos3, // windowed sinc over three lobes
};

// Scales a Grayscale8 image to exactly size (proportions are not kept). Pixel centres map onto
// pixel centres; when shrinking, the filter is widened by the scale factor so that it averages;
// weights are normalised and the result is clamped to 0..255. The same size returns the image.
// Throws std::runtime_error for an empty size or an image that is not Grayscale8.
QImage resampleGrey(const QImage &grey, QSize size, ResampleFilter filter);

// Columns from..to (exclusive) of one image row; empty when from >= to.
struct Span {
    int from = 0;
    int to = 0;
    bool isEmpty() const { return from >= to; }
};

// The parts of one row: spans in ascending order, apart from each other.
using SpanList = std::vector<Span>;

// Adds span to list, joining it with the spans it overlaps or touches.
void addSpan(SpanList &list, Span span);

// One resampling (sizes and filter) with its weights made once, for many images: the same
// results as resampleGrey.
class GreyResampler {
public:
    GreyResampler(QSize from, QSize to, ResampleFilter filter);
    ~GreyResampler();

    QImage resample(const QImage &grey) const;

    // Brings out, the resampling of an earlier image that differs from grey only inside the spans
    // changed[y] of its rows, up to date with grey: only the outputs whose filter window meets a
    // changed span are computed again, so out ends bit for bit as resample(grey) would be.
    void resampleChanged(const QImage &grey, const std::vector<SpanList> &changed, QImage &out) const;
    // The same for the output rows fromRow .. toRow - 1 of an image of the output size whose rows
    // lie bytesPerLine apart from out on: several threads may bring distinct rows up to date at once.
    void resampleChanged(const QImage &grey, const std::vector<SpanList> &changed, uchar *out,
                         qsizetype bytesPerLine, int fromRow, int toRow) const;

    // Per output row, whether its filter window reads none of the source rows with a changed
    // span: such a row comes out the same for two images that differ only inside those spans.
    void unchangedRows(const std::vector<SpanList> &changed, std::vector<bool> &unchanged) const;

private:
    struct Weights;
    QSize m_from;
    QSize m_to;
    std::unique_ptr<Weights> m_weights;
};
