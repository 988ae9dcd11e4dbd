#pragma once

#include <QByteArray>
#include <QImage>

#include <memory>
#include <vector>

// The compressed image data of an 8-bit grey page, as a PNG file's IDAT chunks and a PDF's
// FlateDecode image stream (with the PNG predictor) both carry it: every row with the PNG filter
// UP, the rows deflated at level 1 into one zlib stream. The rows go in bands of kDeflateBandRows,
// each deflated on its own (its history starts afresh, and it ends byte-aligned on an empty
// stored block), so that several threads can compress the bands of one page at once and a band
// that is the same on every page is compressed once; the bands are joined with the checksums of
// their rows combined. Builds with ISA-L use its igzip, several times faster than zlib at the same
// level; other builds use zlib.
// Throws std::runtime_error for an image that is not Grayscale8, or when the compressor fails.
QByteArray deflateGreyRows(const QImage &grey);

// The same for an 8-bit grey or a 24-bit RGB (RGB888) image, as a PNG of that colour type holds it.
QByteArray deflateRows(const QImage &image);

inline constexpr int kDeflateBandRows = 64;

// One band deflated: its deflate data, and the Adler-32 checksum and length of its filtered rows.
struct DeflatedBand;

// The bands of a template page: a band whose rows, and the row above them (which their filter
// reads), are all the template's compresses to the same bytes on every page, so it is kept from
// the first page that has it.
class TemplateBands {
public:
    TemplateBands();
    ~TemplateBands();
    TemplateBands(const TemplateBands &) = delete;
    TemplateBands &operator=(const TemplateBands &) = delete;

    // How many bands were compressed for keeping, and how many times a kept one was used.
    int kept() const;
    int reused() const { return m_reused; }

private:
    friend class PageDeflate;
    std::vector<std::unique_ptr<DeflatedBand>> m_bands; // per band index; null until kept
    int m_reused = 0;
};

// The compression of one page (8-bit grey or 24-bit RGB), band by band: compress() each band (on
// any thread, each band by one), then join() them into the zlib stream.
class PageDeflate {
public:
    // sameAsTemplate: per row of image, true where the row is known to be the same row of the
    // template page whose bands `kept` holds; null when none is known (kept is then unused).
    explicit PageDeflate(const QImage &image, const std::vector<bool> *sameAsTemplate = nullptr,
                         TemplateBands *kept = nullptr);
    ~PageDeflate();
    PageDeflate(const PageDeflate &) = delete;
    PageDeflate &operator=(const PageDeflate &) = delete;

    int bandCount() const { return int(m_parts.size()); }
    void compress(int band);
    // The page's zlib stream, once every band is compressed.
    QByteArray join() const;

private:
    const QImage &m_image;
    std::vector<std::unique_ptr<DeflatedBand>> m_own; // bands compressed for this page alone
    std::vector<DeflatedBand *> m_parts;              // each band: this page's own or a kept one
    std::vector<bool> m_toCompress;
};

// CRC-32 as zlib and PNG chunks define it, continuing from crc (0 to start): ISA-L's
// carry-less multiply version where it is built in, zlib's otherwise.
quint32 crc32Of(quint32 crc, const char *data, size_t size);

// The name of the deflate implementation in use ("ISA-L igzip" or "zlib"), for reports.
const char *deflateImplementation();
