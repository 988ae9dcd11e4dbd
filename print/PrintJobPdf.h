#pragma once

#include <QRectF>
#include <QString>
#include <QTransform>

#include <qpdf/QPDFPageObjectHelper.hh>

#include <memory>
#include <vector>

class Pipeline;
class QPDF;

// The pages a job prints from: a PDF file, or a document made in memory.
class PrintSource {
public:
    // Reads a PDF file whole into memory, so that the job holds the file as it was when it was
    // read, whatever happens to the file while the job is sent. Throws std::runtime_error saying
    // why when it is no regular file or no PDF that can be read.
    static PrintSource open(const QString &path);
    explicit PrintSource(std::shared_ptr<QPDF> document, std::shared_ptr<const QByteArray> bytes = {});

    int pageCount() const;
    // Page `index` (from 0) as it shows, its rotation applied: its trim box in points.
    QRectF pageBox(int index) const;
    QPDF &document() const { return *m_document; }
    // Page `index`; throws std::out_of_range when there is none.
    QPDFPageObjectHelper page(int index) const;

private:
    std::shared_ptr<const QByteArray> m_bytes; // what the document is read from, when in memory
    std::shared_ptr<QPDF> m_document;
    std::vector<QPDFPageObjectHelper> m_pages;
};

// One page of the job: a page of the source, and the transformation from its box (origin at the
// box's bottom-left corner) onto the paper.
struct PlacedPage {
    int index;
    QTransform toPaper;
};

// Writes the job's PDF to out: one page of the paper's size for each placed page, in order, that
// draws the source page as it is (its content and images carried over unchanged, so nothing is
// resampled or recompressed), transformed onto the paper and cut to its own box. Stream data is
// read from the source while it is written, so memory stays small however many pages there are.
// Throws std::runtime_error when the source cannot be read or out refuses the data.
void writePrintJob(const PrintSource &source, const std::vector<PlacedPage> &pages, QSizeF paperSize, Pipeline *out);
