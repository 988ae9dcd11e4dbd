#include "output/Deflate.h"

#include "core/CpuFeatures.h"

#include <QtEndian>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <stdexcept>
#include <vector>

#if defined(ORVELA_HAVE_ISAL)
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#endif
#include <zlib.h>

namespace {

constexpr unsigned char kFilterUp = 2;

#if defined(ORVELA_AVX2_AT_RUN_TIME)
// The differences of a row to the one above, 32 bytes at a time; returns how many were done.
__attribute__((target("avx2"))) int upDifferencesAvx2(const uchar *row, const uchar *above, uchar *dst, int width)
{
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + x));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(above + x));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + x), _mm256_sub_epi8(a, b));
    }
    return x;
}
#endif

// The differences of a row to the one above (each byte minus the byte above it, modulo 256).
void upDifferences(const uchar *row, const uchar *above, uchar *dst, int width)
{
    int x = 0;
#if defined(ORVELA_AVX2_AT_RUN_TIME)
    if (hasAvx2())
        x = upDifferencesAvx2(row, above, dst, width);
#endif
#if defined(__SSE2__)
    for (; x + 16 <= width; x += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(above + x));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x), _mm_sub_epi8(a, b));
    }
#endif
    for (; x < width; ++x)
        dst[x] = uchar(row[x] - above[x]);
}

// Rows from..to of the image, each as the filter byte and its differences to the row above (the
// row above the first is zero, so the first row is taken as it is).
void filterUp(const QImage &image, int from, int to, std::vector<unsigned char> &out)
{
    const int width = image.width() * (image.depth() / 8); // bytes of a row
    out.resize(size_t(to - from) * size_t(width + 1));
    unsigned char *dst = out.data();
    for (int y = from; y < to; ++y) {
        const uchar *row = image.constScanLine(y);
        *dst++ = kFilterUp;
        if (y == 0)
            std::memcpy(dst, row, size_t(width));
        else
            upDifferences(row, image.constScanLine(y - 1), dst, width);
        dst += width;
    }
}

[[noreturn]] void fail(const char *what)
{
    throw std::runtime_error(std::string("Cannot compress the page image: ") + what);
}

// Room for a band's deflate data: at worst stored blocks of up to 65535 bytes, five bytes of
// header each, and the empty stored block that ends the band.
size_t deflateRoom(size_t in)
{
    return in + in / 8192 + 1024;
}

#if defined(ORVELA_HAVE_ISAL)

} // namespace

struct DeflateCodes::Tables {
    isal_hufftables tables;
};

namespace {

// Deflates rows as one band: raw deflate blocks ending byte-aligned, no history from before. With
// a code table, at igzip's fastest level (0), which uses it; else at level 1, which makes a table
// for the band. Data the table codes badly goes out as stored blocks.
size_t deflateBand(const std::vector<unsigned char> &in, std::vector<unsigned char> &out,
                   const DeflateCodes::Tables *codes)
{
    // The level's work buffer is kept per thread: a fresh one per band would be faulted in anew.
    thread_local std::vector<uint8_t> levelBuffer(ISAL_DEF_LVL1_DEFAULT);
    out.resize(deflateRoom(in.size()));
    isal_zstream stream;
    isal_deflate_stateless_init(&stream);
    if (codes) {
        stream.level = 0;
        stream.hufftables = const_cast<isal_hufftables *>(&codes->tables);
    } else {
        stream.level = 1;
        stream.level_buf = levelBuffer.data();
        stream.level_buf_size = uint32_t(levelBuffer.size());
    }
    stream.gzip_flag = IGZIP_DEFLATE;
    stream.end_of_stream = 0;
    stream.flush = FULL_FLUSH;
    stream.next_in = const_cast<uint8_t *>(in.data());
    stream.avail_in = uint32_t(in.size());
    stream.next_out = out.data();
    stream.avail_out = uint32_t(out.size());
    if (isal_deflate_stateless(&stream) != COMP_OK)
        fail("igzip refused the data");
    return out.size() - stream.avail_out;
}

quint32 adlerOf(const std::vector<unsigned char> &in)
{
    return isal_adler32(1, in.data(), in.size());
}

#else

} // namespace

struct DeflateCodes::Tables {};

namespace {

// zlib makes its own codes at level 1; a code table is of no use to it.
size_t deflateBand(const std::vector<unsigned char> &in, std::vector<unsigned char> &out, const DeflateCodes::Tables *)
{
    struct Stream {
        Stream()
        {
            if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
                fail("zlib could not start");
        }
        ~Stream() { deflateEnd(&z); }
        z_stream z{};
    };
    thread_local Stream stream;
    if (deflateReset(&stream.z) != Z_OK)
        fail("zlib could not start");
    out.resize(deflateRoom(in.size()));
    stream.z.next_in = const_cast<Bytef *>(in.data());
    stream.z.avail_in = uInt(in.size());
    stream.z.next_out = out.data();
    stream.z.avail_out = uInt(out.size());
    // With room for stored blocks, one call takes all input and ends on the full flush.
    if (deflate(&stream.z, Z_FULL_FLUSH) != Z_OK || stream.z.avail_in != 0 || stream.z.avail_out == 0)
        fail("zlib refused the data");
    return out.size() - stream.z.avail_out;
}

quint32 adlerOf(const std::vector<unsigned char> &in)
{
    return quint32(adler32_z(1, in.data(), in.size()));
}

#endif

// Whether the band's rows and the row above them are all the template's.
bool templateBand(const std::vector<bool> &sameAsTemplate, int from, int to)
{
    for (int y = std::max(0, from - 1); y < to; ++y)
        if (!sameAsTemplate[size_t(y)])
            return false;
    return true;
}

void checkImage(const QImage &image)
{
    if ((image.format() != QImage::Format_Grayscale8 && image.format() != QImage::Format_RGB888) || image.isNull())
        fail("only non-empty 8-bit grey or 24-bit RGB images are compressed");
}

// Whether starts can be the band starts of height rows.
bool fitStarts(const std::vector<int> &starts, int height)
{
    return !starts.empty() && starts.front() == 0 && starts.back() < height
           && std::adjacent_find(starts.begin(), starts.end(), std::greater_equal<int>()) == starts.end();
}

} // namespace

struct DeflatedBand {
    QByteArray data;
    quint32 adler = 1;
    qint64 rawBytes = 0;
    bool complete = false;
};

std::vector<int> deflateBandStarts(int height, const std::vector<bool> *sameAsTemplate)
{
    // A fixed start closer than this to a start of a run is left out: the band between them would
    // cost a block header and a code table for a few rows.
    constexpr int kNear = 16;
    std::vector<int> runs;
    if (sameAsTemplate && sameAsTemplate->size() == size_t(height)) {
        for (int y = 1; y < height; ++y) {
            const bool same = (*sameAsTemplate)[size_t(y)];
            if (same != (*sameAsTemplate)[size_t(y - 1)])
                runs.push_back(same ? y + 1 : y); // a run begins at y: its bands from y + 1
        }
    }
    std::vector<int> starts = {0};
    for (int y = kDeflateBandRows; y < height; y += kDeflateBandRows)
        if (std::none_of(runs.begin(), runs.end(), [y](int r) { return std::abs(r - y) < kNear; }))
            starts.push_back(y);
    for (const int r : runs)
        if (r < height)
            starts.push_back(r);
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    return starts;
}

DeflateCodes::DeflateCodes(const QImage &page)
    : m_tables(std::make_unique<Tables>())
{
    checkImage(page);
#if defined(ORVELA_HAVE_ISAL)
    // The symbols the page's rows give, counted band by band as they are compressed; a symbol the
    // page does not have still gets a code.
    isal_huff_histogram histogram{};
    std::vector<unsigned char> filtered;
    for (int from = 0; from < page.height(); from += kDeflateBandRows) {
        filterUp(page, from, std::min(page.height(), from + kDeflateBandRows), filtered);
        isal_update_histogram(filtered.data(), int(filtered.size()), &histogram);
    }
    if (isal_create_hufftables(&m_tables->tables, &histogram) != 0)
        fail("igzip could not make a code table");
#endif
}

DeflateCodes::~DeflateCodes() = default;

TemplateBands::TemplateBands(int height, const std::vector<bool> *sameAsTemplate, const QImage *learnFrom)
    : m_height(height)
    , m_starts(deflateBandStarts(height, sameAsTemplate))
    , m_bands(m_starts.size())
    , m_codes(learnFrom ? std::make_unique<DeflateCodes>(*learnFrom) : nullptr)
{
}

TemplateBands::~TemplateBands() = default;

int TemplateBands::kept() const
{
    return int(std::count_if(m_bands.begin(), m_bands.end(), [](const auto &band) { return band && band->complete; }));
}

PageDeflate::PageDeflate(const QImage &image, std::vector<int> starts, const DeflateCodes *codes)
    : m_image(image)
    , m_codes(codes)
{
    checkImage(image);
    useOwnBands(starts.empty() ? deflateBandStarts(image.height()) : std::move(starts));
}

PageDeflate::PageDeflate(const QImage &image, const std::vector<bool> &sameAsTemplate, TemplateBands &kept)
    : m_image(image)
    , m_codes(kept.codes())
{
    checkImage(image);
    const int height = image.height();
    if (sameAsTemplate.size() != size_t(height) || kept.m_height != height) {
        useOwnBands(deflateBandStarts(height));
        return;
    }
    useOwnBands(kept.m_starts);
    for (size_t band = 0; band < m_starts.size(); ++band) {
        const int to = band + 1 < m_starts.size() ? m_starts[band + 1] : height;
        if (!templateBand(sameAsTemplate, m_starts[band], to))
            continue;
        std::unique_ptr<DeflatedBand> &slot = kept.m_bands[band];
        if (slot && slot->complete) {
            m_toCompress[band] = false;
            ++kept.m_reused;
            kept.m_reusedRows += to - m_starts[band];
        } else {
            slot = std::make_unique<DeflatedBand>();
        }
        m_own[band].reset();
        m_parts[band] = slot.get();
    }
}

void PageDeflate::useOwnBands(std::vector<int> starts)
{
    if (!fitStarts(starts, m_image.height()))
        fail("the bands given do not divide the image");
    m_starts = std::move(starts);
    const size_t bands = m_starts.size();
    m_own.resize(bands);
    m_parts.resize(bands);
    m_toCompress.assign(bands, true);
    for (size_t band = 0; band < bands; ++band) {
        m_own[band] = std::make_unique<DeflatedBand>();
        m_parts[band] = m_own[band].get();
    }
}

PageDeflate::~PageDeflate() = default;

void PageDeflate::compress(int band)
{
    if (!m_toCompress[size_t(band)])
        return;
    // Scratch room per thread, used again for every band.
    thread_local std::vector<unsigned char> filtered, deflated;
    const int from = m_starts[size_t(band)];
    const int to = size_t(band) + 1 < m_starts.size() ? m_starts[size_t(band) + 1] : m_image.height();
    filterUp(m_image, from, to, filtered);
    const size_t size = deflateBand(filtered, deflated, m_codes ? m_codes->tables() : nullptr);
    DeflatedBand &out = *m_parts[size_t(band)];
    out.data = QByteArray(reinterpret_cast<const char *>(deflated.data()), qsizetype(size));
    out.adler = adlerOf(filtered);
    out.rawBytes = qint64(filtered.size());
    out.complete = true;
}

QByteArray PageDeflate::join() const
{
    // The zlib header of a deflate stream with a 32 KiB window at the fastest level, the bands,
    // an empty last block (fixed codes) and the Adler-32 of all rows, most significant byte first.
    constexpr char kHeader[2] = {0x78, 0x01};
    constexpr char kLastBlock[2] = {0x03, 0x00};
    qsizetype total = sizeof kHeader + sizeof kLastBlock + 4;
    for (const DeflatedBand *band : m_parts) {
        if (!band->complete)
            fail("a band of the page was not compressed");
        total += band->data.size();
    }
    QByteArray out;
    out.reserve(total);
    out.append(kHeader, sizeof kHeader);
    uLong adler = 1;
    for (const DeflatedBand *band : m_parts) {
        out.append(band->data);
        adler = adler32_combine(adler, band->adler, z_off_t(band->rawBytes));
    }
    out.append(kLastBlock, sizeof kLastBlock);
    char checksum[4];
    qToBigEndian(quint32(adler), checksum);
    out.append(checksum, 4);
    return out;
}

QByteArray deflateGreyRows(const QImage &grey)
{
    if (grey.format() != QImage::Format_Grayscale8)
        fail("only non-empty 8-bit grey images are compressed");
    return deflateRows(grey);
}

QByteArray deflateRows(const QImage &image)
{
    PageDeflate deflate(image);
    for (int band = 0; band < deflate.bandCount(); ++band)
        deflate.compress(band);
    return deflate.join();
}

quint32 crc32Of(quint32 crc, const char *data, size_t size)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
#if defined(ORVELA_HAVE_ISAL)
    // ISA-L takes a 64-bit length; zlib's crc32_z does as well.
    return crc32_gzip_refl(crc, bytes, uint64_t(size));
#else
    return quint32(crc32_z(crc, bytes, size));
#endif
}

const char *deflateImplementation()
{
#if defined(ORVELA_HAVE_ISAL)
    return "ISA-L igzip";
#else
    return "zlib";
#endif
}
