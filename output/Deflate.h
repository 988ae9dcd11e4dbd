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

// Where the bands of an image of height rows begin (0 first, ascending): every kDeflateBandRows
// rows and, when sameAsTemplate (one flag per row) is given, where a run of rows that are the
// template's ends and one row after where it begins, so that the bands inside such a run read
// only the template's rows (the filter of a band's first row reads the row above it).
std::vector<int> deflateBandStarts(int height, const std::vector<bool> *sameAsTemplate = nullptr);

// One band deflated: its deflate data, and the Adler-32 checksum and length of its filtered rows.
struct DeflatedBand;

// A Huffman code table learnt once from one page's filtered rows and used for the pages after it.
// With ISA-L, bands compressed with it go through igzip's fastest level, which takes a given table
// instead of counting each band's symbols and building a table for it: about a third less time
// for a few percent more bytes. Every symbol has a code, so any page can use it. Builds with zlib
// have no use for it and compress as without it.
class DeflateCodes {
public:
    explicit DeflateCodes(const QImage &page);
    ~DeflateCodes();
    DeflateCodes(const DeflateCodes &) = delete;
    DeflateCodes &operator=(const DeflateCodes &) = delete;

    struct Tables;
    const Tables *tables() const { return m_tables.get(); }

private:
    std::unique_ptr<Tables> m_tables;
};

// The bands of the pages of one template: a band whose rows, and the row above them (which their
// filter reads), are all the template's compresses to the same bytes on every page, so it is kept
// from the first page that has it. The band starts are the same on every page.
class TemplateBands {
public:
    // For pages of height rows, in the bands deflateBandStarts(height, sameAsTemplate) gives;
    // with the code table learnt from learnFrom when it is given, for every band of these pages.
    TemplateBands(int height, const std::vector<bool> *sameAsTemplate, const QImage *learnFrom = nullptr);
    ~TemplateBands();
    TemplateBands(const TemplateBands &) = delete;
    TemplateBands &operator=(const TemplateBands &) = delete;

    const std::vector<int> &starts() const { return m_starts; }
    const DeflateCodes *codes() const { return m_codes.get(); }
    // How many bands were compressed for keeping, how many times a kept one was used, and how
    // many rows those uses spared compressing.
    int kept() const;
    int reused() const { return m_reused; }
    qint64 reusedRows() const { return m_reusedRows; }

private:
    friend class PageDeflate;
    int m_height;
    std::vector<int> m_starts;
    std::vector<std::unique_ptr<DeflatedBand>> m_bands; // per band; null until kept
    std::unique_ptr<DeflateCodes> m_codes;
    int m_reused = 0;
    qint64 m_reusedRows = 0;
};

// The compression of one page (8-bit grey or 24-bit RGB), band by band: compress() each band (on
// any thread, each band by one), then join() them into the zlib stream.
class PageDeflate {
public:
    // Bands beginning at starts (deflateBandStarts() of the image's height when empty), with the
    // code table codes when given.
    explicit PageDeflate(const QImage &image, std::vector<int> starts = {}, const DeflateCodes *codes = nullptr);
    // The bands of kept, those whose rows sameAsTemplate (one flag per row) says are the
    // template's taken from kept or compressed into it, every band with kept's code table. Without
    // reuse when the image does not have the height of kept's bands and of sameAsTemplate.
    PageDeflate(const QImage &image, const std::vector<bool> &sameAsTemplate, TemplateBands &kept);
    ~PageDeflate();
    PageDeflate(const PageDeflate &) = delete;
    PageDeflate &operator=(const PageDeflate &) = delete;

    int bandCount() const { return int(m_parts.size()); }
    void compress(int band);
    // The page's zlib stream, once every band is compressed.
    QByteArray join() const;

private:
    void useOwnBands(std::vector<int> starts);

    const QImage &m_image;
    const DeflateCodes *m_codes = nullptr;
    std::vector<int> m_starts;
    std::vector<std::unique_ptr<DeflatedBand>> m_own; // bands compressed for this page alone
    std::vector<DeflatedBand *> m_parts;              // each band: this page's own or a kept one
    std::vector<bool> m_toCompress;
};

// CRC-32 as zlib and PNG chunks define it, continuing from crc (0 to start): ISA-L's
// carry-less multiply version where it is built in, zlib's otherwise.
quint32 crc32Of(quint32 crc, const char *data, size_t size);

// The name of the deflate implementation in use ("ISA-L igzip" or "zlib"), for reports.
const char *deflateImplementation();
