#pragma once

#include "output/PdfPageImage.h"
#include "output/PdfTextLayer.h"

#include <QStringList>
#include <QVector>

#include <string>
#include <vector>

class QIODevice;

// Shortest decimal form of a length in points ("662.4", "480").
std::string pdfNumber(double value);

// Turns a list of PNG files into one PDF document: one page per file in list order, each page
// exactly its image at the given resolution, with no margin. The pixels are carried losslessly:
// an 8-bit grey PNG keeps its compressed data as it is, any other kind is decoded and
// recompressed with Flate (alpha as a soft mask, 16-bit samples as 16-bit). A page may carry
// invisible text and an outline entry (output/PdfTextLayer.h).
class PdfWriter {
public:
    static constexpr double kDefaultDpi = 300;

    // Checks every file first; throws std::runtime_error naming the first one that cannot be used.
    explicit PdfWriter(const QStringList &imageFiles, double dpi = kDefaultDpi);
    // texts[i] is the text of page i; pages past its end carry none.
    PdfWriter(const QStringList &imageFiles, QVector<PdfPageText> texts, double dpi = kDefaultDpi);

    int pageCount() const { return int(m_pages.size()); }

    // Writes the document to out. Page data is read from the files during the write, one page at
    // a time, so memory stays small however many pages there are. Throws std::runtime_error when
    // a file cannot be read any more or out refuses data; out then holds a partial document.
    void write(QIODevice &out) const;

private:
    std::vector<PdfPageImage> m_pages;
    QVector<PdfPageText> m_texts;
    double m_dpi;
};
