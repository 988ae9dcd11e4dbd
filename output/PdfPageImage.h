#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

// One PNG file as a PDF page needs it. inspect() reads and checks the whole file but keeps only
// its header; the pixel data is read again when the page is written, so a document of many pages
// holds one page's data in memory at a time.
class PdfPageImage {
public:
    // Colour types of the PNG header.
    enum ColourType : int { Grey = 0, Rgb = 2, Palette = 3, GreyAlpha = 4, RgbAlpha = 6 };

    // Reads the file and checks the signature, the header, the chunk layout and every chunk
    // checksum. Throws std::runtime_error naming the file when it cannot be used.
    static PdfPageImage inspect(const QString &file);

    const QString &file() const { return m_file; }
    int width() const { return m_width; }
    int height() const { return m_height; }

    // 8-bit grey, not interlaced: the compressed data goes into the PDF as it is.
    bool keepsCompressedData() const;
    // The grey value that the file marks as transparent (kept data only).
    std::optional<int> transparentGrey() const { return m_transparentGrey; }
    // The file's IDAT data joined: a zlib stream of PNG-filtered rows.
    QByteArray compressedData() const;

    // Every other kind is decoded into plain samples: 1 or 3 colour channels of 8 or 16 bits
    // (palette and low bit depths widen to 8 bits), the alpha channel apart.
    int colourChannels() const;
    int sampleBits() const { return m_bitDepth == 16 ? 16 : 8; }
    bool hasAlpha() const;
    struct Samples {
        QByteArray colour;
        QByteArray alpha; // empty without alpha
    };
    Samples decode() const;

private:
    QString m_file;
    int m_width = 0;
    int m_height = 0;
    int m_bitDepth = 0;
    int m_colourType = 0;
    bool m_interlaced = false;
    bool m_hasTransparency = false; // a tRNS chunk
    std::optional<int> m_transparentGrey;
};
