#pragma once

#include <QImage>
#include <QSize>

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
