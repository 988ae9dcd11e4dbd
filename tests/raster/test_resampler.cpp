// The project's bicubic and Lanczos-3 resampler, checked against a direct floating-point
// evaluation of the same filters and against properties any correct resampler has.
#include "raster/Resampler.h"
#include "raster/ResampleRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

QImage greyImage(QSize size, int level)
{
    QImage img(size, QImage::Format_Grayscale8);
    img.fill(uint(level));
    return img;
}

QImage noiseImage(QSize size, unsigned seed)
{
    std::mt19937 rng(seed);
    QImage img(size, QImage::Format_Grayscale8);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            img.scanLine(y)[x] = uchar(rng() % 256);
    return img;
}

std::pair<int, int> valueRange(const QImage &img)
{
    int lo = 255, hi = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            lo = std::min<int>(lo, img.constScanLine(y)[x]);
            hi = std::max<int>(hi, img.constScanLine(y)[x]);
        }
    return {lo, hi};
}

// Direct evaluation in doubles: for each output pixel, the normalised filter weights of the
// source pixels whose centres lie within the (widened) support, applied along x then y.
double kernel(ResampleFilter f, double x)
{
    x = std::abs(x);
    if (f == ResampleFilter::Bicubic) {
        const double a = -0.5;
        return x < 1 ? (a + 2) * x * x * x - (a + 3) * x * x + 1
             : x < 2 ? a * x * x * x - 5 * a * x * x + 8 * a * x - 4 * a : 0;
    }
    auto sinc = [](double v) { return v == 0 ? 1.0 : std::sin(std::numbers::pi * v) / (std::numbers::pi * v); };
    return x < 3 ? sinc(x) * sinc(x / 3) : 0;
}

std::vector<std::vector<double>> weightMatrix(int in, int out, ResampleFilter f)
{
    const double scale = double(in) / out, stretch = std::max(1.0, scale);
    const double support = (f == ResampleFilter::Bicubic ? 2 : 3) * stretch;
    std::vector<std::vector<double>> m(out, std::vector<double>(in, 0.0));
    for (int i = 0; i < out; ++i) {
        const double centre = (i + 0.5) * scale;
        double sum = 0;
        for (int j = 0; j < in; ++j)
            if (std::abs(j + 0.5 - centre) < support)
                sum += m[i][j] = kernel(f, (j + 0.5 - centre) / stretch);
        for (double &w : m[i])
            w /= sum;
    }
    return m;
}

QImage reference(const QImage &src, QSize size, ResampleFilter f)
{
    const auto wx = weightMatrix(src.width(), size.width(), f);
    const auto wy = weightMatrix(src.height(), size.height(), f);
    QImage out(size, QImage::Format_Grayscale8);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            double v = 0;
            for (int sy = 0; sy < src.height(); ++sy) {
                if (wy[y][sy] == 0)
                    continue;
                double row = 0;
                for (int sx = 0; sx < src.width(); ++sx)
                    row += wx[x][sx] * src.constScanLine(sy)[sx];
                v += wy[y][sy] * row;
            }
            out.scanLine(y)[x] = uchar(std::clamp(std::lround(v), 0L, 255L));
        }
    return out;
}

struct ScaleCase {
    const char *name;
    QSize from, to;
    ResampleFilter filter;
};

void PrintTo(const ScaleCase &c, std::ostream *os) { *os << c.name; }

const ScaleCase kScales[] = {
    {"Bicubic4xUp", {23, 17}, {92, 68}, ResampleFilter::Bicubic},
    {"BicubicMixed", {40, 9}, {13, 31}, ResampleFilter::Bicubic},
    {"BicubicShrink", {64, 48}, {17, 11}, ResampleFilter::Bicubic},
    {"LanczosUp", {30, 30}, {35, 35}, ResampleFilter::Lanczos3},
    {"LanczosShrinkTurnedSymbol", {128, 128}, {108, 108}, ResampleFilter::Lanczos3},
    {"LanczosStrongShrink", {90, 70}, {11, 7}, ResampleFilter::Lanczos3},
    {"TinySource", {2, 3}, {9, 1}, ResampleFilter::Lanczos3},
};

class ResampleTest : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(ResampleTest, MatchesDirectEvaluationOfTheFilterWithinOneLevel)
{
    const ScaleCase &c = GetParam();
    const QImage src = noiseImage(c.from, 7);
    const QImage got = resampleGrey(src, c.to, c.filter);
    const QImage want = reference(src, c.to, c.filter);
    ASSERT_EQ(got.size(), c.to);
    ASSERT_EQ(got.format(), QImage::Format_Grayscale8);
    for (int y = 0; y < c.to.height(); ++y)
        for (int x = 0; x < c.to.width(); ++x)
            ASSERT_LE(std::abs(got.constScanLine(y)[x] - want.constScanLine(y)[x]), 1)
                << "at (" << x << ", " << y << ")";
}

TEST_P(ResampleTest, FlatImagesStayExactlyFlat)
{
    const ScaleCase &c = GetParam();
    for (int level : {0, 37, 128, 255})
        EXPECT_EQ(valueRange(resampleGrey(greyImage(c.from, level), c.to, c.filter)),
                  std::make_pair(level, level)) << "level " << level;
}

INSTANTIATE_TEST_SUITE_P(Sizes, ResampleTest, ::testing::ValuesIn(kScales),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ResampleProperties, PageUpscaleMatchesReferenceOnABandOfRows)
{
    // The page's own sizes: 690 x 500 to 2760 x 2000, checked on a full-width band of rows.
    const QImage src = noiseImage(QSize(690, 500), 3);
    const QImage got = resampleGrey(src, QSize(2760, 2000), ResampleFilter::Bicubic);
    const QImage band = src.copy(0, 200, 690, 6);
    const QImage want = reference(band, QSize(2760, 24), ResampleFilter::Bicubic);
    // Output rows 808..811 take source rows 200..204 only, all inside the band and away from its edges.
    for (int y = 808; y < 812; ++y)
        for (int x = 0; x < 2760; ++x)
            ASSERT_LE(std::abs(got.constScanLine(y)[x] - want.constScanLine(y - 800)[x]), 1) << x << "," << y;
}

TEST(ResampleProperties, SameSizeGivesTheImageUnchanged)
{
    const QImage src = noiseImage(QSize(31, 20), 11);
    for (auto f : {ResampleFilter::Bicubic, ResampleFilter::Lanczos3})
        EXPECT_EQ(resampleGrey(src, src.size(), f), src);
}

TEST(ResampleProperties, EnlargingASharpEdgeRingsAsCubicAndSincFiltersDo)
{
    // Bilinear filtering would stay within 100..200; these filters overshoot on both sides.
    QImage step = greyImage(QSize(8, 4), 100);
    for (int y = 0; y < 4; ++y)
        std::fill(step.scanLine(y) + 4, step.scanLine(y) + 8, uchar(200));
    for (auto f : {ResampleFilter::Bicubic, ResampleFilter::Lanczos3}) {
        const auto [lo, hi] = valueRange(resampleGrey(step, QSize(32, 4), f));
        EXPECT_LT(lo, 97);
        EXPECT_GT(hi, 203);
    }
}

TEST(ResampleProperties, ShrinkingWidensTheFilterSoFineDetailAverages)
{
    QImage checker(QSize(64, 64), QImage::Format_Grayscale8);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            checker.scanLine(y)[x] = (x + y) % 2 ? 255 : 0;
    for (auto f : {ResampleFilter::Bicubic, ResampleFilter::Lanczos3}) {
        const QImage small = resampleGrey(checker, QSize(16, 16), f);
        const QImage inner = small.copy(2, 2, 12, 12); // away from the renormalised borders
        const auto [lo, hi] = valueRange(inner);
        EXPECT_GE(lo, 125);
        EXPECT_LE(hi, 130);
    }
}

TEST(ResampleProperties, EmptySizesAndColourImagesAreRefused)
{
    const QImage grey = greyImage(QSize(4, 4), 9);
    EXPECT_THROW(resampleGrey(grey, QSize(0, 5), ResampleFilter::Bicubic), std::runtime_error);
    EXPECT_THROW(resampleGrey(QImage(), QSize(5, 5), ResampleFilter::Bicubic), std::runtime_error);
    EXPECT_THROW(resampleGrey(grey.convertToFormat(QImage::Format_RGB32), QSize(5, 5), ResampleFilter::Lanczos3),
                 std::runtime_error);
}

} // namespace

namespace {

// Spans of every width from one pixel up, at the row's edges and inside, several to a row and
// some touching: updating the template's enlargement there gives the enlargement of the changed
// image bit for bit, whatever of each span the vector code does and the plain code finishes.
TEST(ResampleChanged, EveryWidthAndPlaceOfSpanGivesTheFullEnlargement)
{
    const QSize from(301, 24), to(1204, 96);
    const GreyResampler resampler(from, to, ResampleFilter::Bicubic);
    const QImage base = noiseImage(from, 5);
    std::mt19937 rng(17);
    for (int round = 0; round < 40; ++round) {
        QImage changed = base.copy();
        std::vector<SpanList> spans(size_t(from.height()));
        for (int y = 0; y < from.height(); ++y) {
            for (int n = int(rng() % 3); n > 0; --n) {
                const int width = 1 + int(rng() % 45);
                const int kind = int(rng() % 4);
                const int x = kind == 0 ? 0 : kind == 1 ? from.width() - width : int(rng() % (from.width() - width));
                for (int i = x; i < x + width; ++i)
                    changed.scanLine(y)[i] = uchar(rng());
                addSpan(spans[size_t(y)], {x, x + width});
            }
        }
        QImage out = resampler.resample(base).copy();
        resampler.resampleChanged(changed, spans, out);
        ASSERT_TRUE(out == resampler.resample(changed)) << "round " << round;
    }
}

} // namespace

namespace {

// The vertical pass gives every output as the plain sum does, whichever vector code (by the width
// and the processor) makes it: pages must not change with the machine they are made on.
TEST(ResampleRows, VerticalPassIsThePlainSumAtEveryWidth)
{
    std::mt19937 rng(23);
    const int16_t bicubic[4] = {-1152, 9344, 9344, -1152};
    const int16_t odd[3] = {4096, 8192, 4096};
    for (const auto &[w, taps] : {std::pair{bicubic, 4}, std::pair{odd, 3}}) {
        resample::RowWeights weights;
        weights.set(w, taps);
        for (int width = 1; width <= 70; ++width) {
            std::vector<std::vector<int16_t>> rows(static_cast<size_t>(taps), std::vector<int16_t>(static_cast<size_t>(width)));
            for (auto &row : rows)
                for (int16_t &v : row)
                    v = int16_t(int(rng() % 20000) - 2000); // below black and above white too
            std::vector<const int16_t *> pointers;
            for (const auto &row : rows)
                pointers.push_back(row.data());
            std::vector<uchar> out(static_cast<size_t>(width));
            resample::verticalPass(pointers.data(), weights, width, out.data());
            for (int x = 0; x < width; ++x) {
                int sum = 1 << (resample::kWeightBits + resample::kMidBits - 1);
                for (int k = 0; k < taps; ++k)
                    sum += w[k] * rows[size_t(k)][size_t(x)];
                ASSERT_EQ(out[size_t(x)], std::clamp(sum >> (resample::kWeightBits + resample::kMidBits), 0, 255))
                    << "width " << width << ", output " << x << ", " << taps << " taps";
            }
        }
    }
}

} // namespace

namespace {

// The horizontal pass of filters with more than four taps (the symbols' Lanczos scaling) gives
// every output as the plain sum does, including the outputs at the row's end, whose eight-byte
// reads would leave the row and are summed tap by tap.
TEST(ResampleRows, HorizontalPassIsThePlainSumForWideFilters)
{
    std::mt19937 rng(29);
    for (const int taps : {5, 7, 8, 9, 13}) {
        constexpr int inSize = 57, outSize = 40;
        resample::AxisWeights axis;
        axis.taps = taps;
        axis.inSize = inSize;
        axis.w8Taps = (taps + 7) / 8 * 8;
        axis.w8.assign(size_t(outSize) * axis.w8Taps, 0);
        for (int i = 0; i < outSize; ++i) {
            axis.first.push_back(std::min(inSize - taps, i * inSize / outSize));
            for (int k = 0; k < taps; ++k) {
                axis.w.push_back(int16_t(int(rng() % 9000) - 1500));
                axis.w8[size_t(i) * axis.w8Taps + k] = axis.w.back();
            }
        }
        std::vector<uchar> src(static_cast<size_t>(inSize));
        for (uchar &v : src)
            v = uchar(rng());
        std::vector<int16_t> dst(static_cast<size_t>(outSize));
        resample::horizontalPass(src.data(), dst.data(), axis);
        for (int i = 0; i < outSize; ++i) {
            int sum = 1 << (resample::kWeightBits - resample::kMidBits - 1);
            for (int k = 0; k < taps; ++k)
                sum += axis.w[size_t(i) * taps + k] * src[size_t(axis.first[i] + k)];
            ASSERT_EQ(dst[size_t(i)], int16_t(sum >> (resample::kWeightBits - resample::kMidBits)))
                << "output " << i << " of " << taps << " taps";
        }
    }
}

} // namespace
