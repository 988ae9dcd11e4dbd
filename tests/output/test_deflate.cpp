// Page compression in bands: the joined zlib stream inflates (checksum included) to the rows with
// the PNG filter UP, bands kept from the template give the very bytes of a fresh compression, and
// bands shared between two threads give the same stream as one thread.
#include "core/WorkerThread.h"
#include "output/Deflate.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <functional>
#include <vector>

namespace {

// Grey rows that deflate finds matches and literals in: flat runs, ramps and noise.
QImage patterned(int width, int height, int seed)
{
    QImage grey(width, height, QImage::Format_Grayscale8);
    quint32 noise = quint32(seed) * 2654435761u + 1;
    for (int y = 0; y < height; ++y) {
        uchar *row = grey.scanLine(y);
        for (int x = 0; x < width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int kind = (x / 37 + y / 11 + seed) % 3;
            row[x] = kind == 0 ? uchar(230) : kind == 1 ? uchar(x * 3 + y) : uchar(noise >> 24);
        }
    }
    return grey;
}

// What the compressed data must inflate to: every row as filter byte 2 and its differences to
// the row above (none above the first).
QByteArray upFiltered(const QImage &grey)
{
    QByteArray rows;
    for (int y = 0; y < grey.height(); ++y) {
        rows.append(char(2));
        for (int x = 0; x < grey.width(); ++x)
            rows.append(char(grey.constScanLine(y)[x] - (y ? grey.constScanLine(y - 1)[x] : 0)));
    }
    return rows;
}

// The stream inflated by zlib, which also checks its header and its Adler-32; empty on an error.
QByteArray inflated(const QByteArray &stream, qsizetype expectedSize)
{
    QByteArray out(expectedSize + 1, '\0'); // one byte more: data beyond the expected is an error
    uLongf size = uLongf(out.size());
    if (uncompress(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(stream.constData()),
                   uLong(stream.size())) != Z_OK)
        return QByteArray();
    out.truncate(qsizetype(size));
    return out;
}

struct Shape {
    int width;
    int height;
};

void PrintTo(const Shape &s, std::ostream *os) { *os << s.width << "x" << s.height; }

class BandedRows : public ::testing::TestWithParam<Shape> {};

// One band, a band and a row, whole bands, a last band of one row, a full page.
TEST_P(BandedRows, InflateToTheUpFilteredRows)
{
    const QImage grey = patterned(GetParam().width, GetParam().height, 1);
    const QByteArray stream = deflateGreyRows(grey);
    EXPECT_EQ(stream.left(2), QByteArray("\x78\x01", 2)) << "zlib header";
    const QByteArray expected = upFiltered(grey);
    EXPECT_TRUE(inflated(stream, expected.size()) == expected);
}

// A code table learnt from another page codes every page: one learnt from a flat page (where noise
// gets the longest codes or goes out stored), one from a page like it and one from itself.
TEST_P(BandedRows, InflateToTheUpFilteredRowsWithALearntCodeTable)
{
    const QImage grey = patterned(GetParam().width, GetParam().height, 1);
    QImage flat(300, 70, QImage::Format_Grayscale8);
    flat.fill(230);
    const QImage like = patterned(640, 200, 5);
    const QByteArray expected = upFiltered(grey);
    for (const QImage *learnFrom : std::initializer_list<const QImage *>{&flat, &like, &grey}) {
        const DeflateCodes codes(*learnFrom);
        PageDeflate deflate(grey, {}, &codes);
        for (int band = 0; band < deflate.bandCount(); ++band)
            deflate.compress(band);
        EXPECT_TRUE(inflated(deflate.join(), expected.size()) == expected) << "learnt from " << learnFrom->width();
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, BandedRows,
                         ::testing::Values(Shape{1, 1}, Shape{301, 7}, Shape{1, kDeflateBandRows + 1},
                                           Shape{640, 2 * kDeflateBandRows}, Shape{640, 3 * kDeflateBandRows + 1},
                                           Shape{2760, 2000}));

// A template and pages drawn on it in a few rows each; the mask of rows that are the template's.
struct TemplatePages {
    QImage base = patterned(500, 7 * kDeflateBandRows + 5, 7);
    QList<QImage> pages;
    QList<std::vector<bool>> same;

    // marks: per page, the rows drawn on.
    explicit TemplatePages(const QList<QList<int>> &marks)
    {
        for (const QList<int> &rows : marks) {
            QImage page = base.copy();
            std::vector<bool> mask(size_t(base.height()), true);
            for (const int y : rows) {
                page.scanLine(y)[y % page.width()] ^= 0x5A;
                mask[size_t(y)] = false;
            }
            pages << page;
            same << mask;
        }
    }
};

// Kept bands are compressed once and are the bytes a fresh compression of the page in the same
// bands gives; a band whose row above was drawn on is not taken from the template, since its
// first row filters differently.
TEST(TemplateBands, PagesWithKeptBandsAreTheBytesOfAFreshCompression)
{
    constexpr int B = kDeflateBandRows;
    // Eight bands, the last of five rows. Bands that are the template's on each page:
    TemplatePages t({{3 * B, 3 * B + 1},      // all but 3: seven
                     {B - 1},                  // band 0's last row, which band 1 reads: six
                     {6 * B + 2},              // all but 6: seven
                     {},                       // the template itself: eight
                     {B - 1, 3 * B, 7 * B + 4}}); // all but 0, 1, 3 and 7: four
    TemplateBands kept(t.base.height(), nullptr, &t.pages[0]); // bands every B rows, a table learnt
    ASSERT_EQ(kept.starts().size(), size_t(8));
    for (int i = 0; i < t.pages.size(); ++i) {
        PageDeflate deflate(t.pages[i], t.same[i], kept);
        for (int band = deflate.bandCount() - 1; band >= 0; --band)
            deflate.compress(band);
        const QByteArray stream = deflate.join();
        PageDeflate fresh(t.pages[i], kept.starts(), kept.codes());
        for (int band = 0; band < fresh.bandCount(); ++band)
            fresh.compress(band);
        EXPECT_TRUE(stream == fresh.join()) << "page " << i;
        const QByteArray expected = upFiltered(t.pages[i]);
        EXPECT_TRUE(inflated(stream, expected.size()) == expected) << "page " << i;
    }
    EXPECT_EQ(kept.kept(), 8) << "every band was the template's on some page";
    // Each band is compressed once for keeping (the first time it is the template's) and used
    // every time after.
    EXPECT_EQ(kept.reused(), 7 + 6 + 7 + 8 + 4 - 8);
}

struct StartsCase {
    const char *name;
    int height;
    QList<std::pair<int, int>> runs; // rows that are the template's: from, to
    std::vector<int> starts;
};

void PrintTo(const StartsCase &c, std::ostream *os) { *os << c.name; }

class BandStarts : public ::testing::TestWithParam<StartsCase> {};

// Bands begin every 64 rows, where a run of template rows ends, and one row into such a run; a
// fixed start within 16 rows of one of those gives way to it; no band begins past the last row.
TEST_P(BandStarts, FollowTheRunsOfTemplateRows)
{
    const StartsCase &c = GetParam();
    std::vector<bool> same(size_t(c.height), false);
    for (const auto &[from, to] : c.runs)
        std::fill(same.begin() + from, same.begin() + to, true);
    EXPECT_EQ(deflateBandStarts(c.height, c.runs.isEmpty() ? nullptr : &same), c.starts);
}

INSTANTIATE_TEST_SUITE_P(
    Masks, BandStarts,
    ::testing::Values(StartsCase{"NoMask", 200, {}, {0, 64, 128, 192}},
                      StartsCase{"TopRun", 400, {{0, 286}}, {0, 64, 128, 192, 256, 286, 320, 384}},
                      StartsCase{"MiddleRun", 400, {{100, 300}}, {0, 64, 101, 128, 192, 256, 300, 320, 384}},
                      StartsCase{"RunNearAFixedStart", 300, {{130, 250}}, {0, 64, 131, 192, 250}},
                      StartsCase{"RunOnTheLastRow", 130, {{129, 130}}, {0, 64}}),
    [](const auto &info) { return std::string(info.param.name); });

// Flags for another height than the page, or kept bands of pages of another height, are no
// knowledge: nothing is reused, nothing goes wrong.
TEST(TemplateBands, FlagsOrBandsOfAnotherHeightAreIgnored)
{
    const QImage page = patterned(200, 3 * kDeflateBandRows, 2);
    const std::vector<bool> shortFlags(size_t(page.height() - 1), true);
    const std::vector<bool> flags(size_t(page.height()), true);
    TemplateBands sameHeight(page.height(), nullptr);
    TemplateBands taller(page.height() + 40, nullptr);
    for (auto [mask, kept] : {std::pair{&shortFlags, &sameHeight}, std::pair{&flags, &taller}}) {
        PageDeflate deflate(page, *mask, *kept);
        for (int band = 0; band < deflate.bandCount(); ++band)
            deflate.compress(band);
        EXPECT_TRUE(deflate.join() == deflateGreyRows(page));
        EXPECT_EQ(kept->kept(), 0);
    }
}

// Both threads compressing bands of one page, in whatever order they take them, give the stream
// of one thread.
TEST(TemplateBands, BandsSharedBetweenTwoThreadsJoinToTheSameStream)
{
    const QImage page = patterned(2760, 2000, 3);
    std::vector<bool> mask(size_t(page.height()), true);
    for (int y = 300; y < 1700; y += 3)
        mask[size_t(y)] = false;
    HelperThread helper;
    TemplateBands kept(page.height(), &mask, &page);
    PageDeflate serial(page, kept.starts(), kept.codes());
    for (int band = 0; band < serial.bandCount(); ++band)
        serial.compress(band);
    const QByteArray expected = serial.join();
    for (int round = 0; round < 3; ++round) {
        PageDeflate deflate(page, mask, kept);
        helper.forEach(deflate.bandCount(), [&deflate](int band) { deflate.compress(band); });
        EXPECT_TRUE(deflate.join() == expected) << "round " << round;
    }
    EXPECT_GT(kept.reused(), 0);
}

TEST(PageDeflate, RefusesWhatIsNotAGreyPage)
{
    EXPECT_THROW(deflateGreyRows(QImage()), std::runtime_error);
    EXPECT_THROW(deflateGreyRows(QImage(4, 4, QImage::Format_RGB32)), std::runtime_error);
}

} // namespace
