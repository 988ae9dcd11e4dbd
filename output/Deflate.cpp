#include "output/Deflate.h"

#include <algorithm>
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

constexpr int kRowsPerChunk = 32;
constexpr unsigned char kFilterUp = 2;

// Rows from..to of the image, each as the filter byte and its differences to the row above (the
// row above the first is zero, so the first row is taken as it is).
void filterUp(const QImage &grey, int from, int to, std::vector<unsigned char> &out)
{
    const int width = grey.width();
    out.resize(size_t(to - from) * size_t(width + 1));
    unsigned char *dst = out.data();
    for (int y = from; y < to; ++y) {
        const uchar *row = grey.constScanLine(y);
        *dst++ = kFilterUp;
        if (y == 0) {
            std::memcpy(dst, row, size_t(width));
        } else {
            const uchar *above = grey.constScanLine(y - 1);
            int x = 0;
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
        dst += width;
    }
}

[[noreturn]] void fail(const char *what)
{
    throw std::runtime_error(std::string("Cannot compress the page image: ") + what);
}

// Room for what the next call may write: at least a quarter of the input so far, never less than 64 KiB.
void makeRoom(QByteArray &out, qsizetype used, qsizetype atLeast)
{
    if (out.size() - used < atLeast)
        out.resize(std::max<qsizetype>(out.size() * 2, used + atLeast));
}

#if defined(ORVELA_HAVE_ISAL)

class Compressor {
public:
    Compressor()
    {
        // The level's work buffer is kept per thread: a fresh one per page would be faulted in anew.
        thread_local std::vector<uint8_t> levelBuffer(ISAL_DEF_LVL1_DEFAULT);
        isal_deflate_init(&m_stream);
        m_stream.level = 1;
        m_stream.level_buf = levelBuffer.data();
        m_stream.level_buf_size = uint32_t(levelBuffer.size());
        m_stream.gzip_flag = IGZIP_ZLIB;
    }

    // Compresses one chunk of input into out from `used` on; returns the new end of out's data.
    qsizetype add(std::vector<unsigned char> &in, bool last, QByteArray &out, qsizetype used)
    {
        m_stream.next_in = in.data();
        m_stream.avail_in = uint32_t(in.size());
        m_stream.end_of_stream = last ? 1 : 0;
        m_stream.flush = NO_FLUSH;
        do {
            makeRoom(out, used, qsizetype(in.size()) / 4 + 65536);
            m_stream.next_out = reinterpret_cast<uint8_t *>(out.data() + used);
            m_stream.avail_out = uint32_t(out.size() - used);
            if (isal_deflate(&m_stream) != COMP_OK)
                fail("igzip refused the data");
            used = out.size() - qsizetype(m_stream.avail_out);
        } while (m_stream.avail_in > 0 || (last && m_stream.internal_state.state != ZSTATE_END));
        return used;
    }

private:
    isal_zstream m_stream{};
};

#else

class Compressor {
public:
    Compressor()
    {
        if (deflateInit(&m_stream, 1) != Z_OK)
            fail("zlib could not start");
    }
    ~Compressor() { deflateEnd(&m_stream); }

    qsizetype add(std::vector<unsigned char> &in, bool last, QByteArray &out, qsizetype used)
    {
        m_stream.next_in = in.data();
        m_stream.avail_in = uInt(in.size());
        int result = Z_OK;
        do {
            makeRoom(out, used, qsizetype(in.size()) / 4 + 65536);
            m_stream.next_out = reinterpret_cast<Bytef *>(out.data() + used);
            m_stream.avail_out = uInt(out.size() - used);
            result = deflate(&m_stream, last ? Z_FINISH : Z_NO_FLUSH);
            if (result == Z_STREAM_ERROR)
                fail("zlib refused the data");
            used = out.size() - qsizetype(m_stream.avail_out);
        } while (m_stream.avail_in > 0 || (last && result != Z_STREAM_END));
        return used;
    }

private:
    z_stream m_stream{};
};

#endif

} // namespace

QByteArray deflateGreyRows(const QImage &grey)
{
    if (grey.format() != QImage::Format_Grayscale8 || grey.isNull())
        fail("only non-empty 8-bit grey images are compressed");
    Compressor compressor;
    // Label pages shrink to about a thirteenth; room for an eighth up front spares most pages
    // the copies of a growing buffer.
    QByteArray out(qsizetype(grey.width() + 1) * grey.height() / 8 + 65536, Qt::Uninitialized);
    qsizetype used = 0;
    std::vector<unsigned char> chunk;
    for (int y = 0; y < grey.height(); y += kRowsPerChunk) {
        const int to = std::min(grey.height(), y + kRowsPerChunk);
        filterUp(grey, y, to, chunk);
        used = compressor.add(chunk, to == grey.height(), out, used);
    }
    out.truncate(used);
    return out;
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
