#include "print/PrintJobPdf.h"

#include <QFile>
#include <QSizeF>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFMatrix.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <stdexcept>
#include <string>

namespace {

// A number as PDF writes it: fixed notation (PDF has no exponents), no trailing zeros.
std::string pdfNumber(double value)
{
    QByteArray text = QByteArray::number(value, 'f', 5);
    while (text.contains('.') && (text.endsWith('0') || text.endsWith('.')))
        text.chop(1);
    return text == "-0" ? std::string("0") : text.toStdString();
}

std::string matrixText(const QTransform &t)
{
    return pdfNumber(t.m11()) + " " + pdfNumber(t.m12()) + " " + pdfNumber(t.m21()) + " " + pdfNumber(t.m22()) + " "
           + pdfNumber(t.dx()) + " " + pdfNumber(t.dy());
}

} // namespace

PrintSource::PrintSource(std::shared_ptr<QPDF> document)
    : m_document(std::move(document))
    , m_pages(QPDFPageDocumentHelper(*m_document).getAllPages())
{
}

PrintSource PrintSource::open(const QString &path)
{
    auto document = std::make_shared<QPDF>();
    document->setSuppressWarnings(true);
    try {
        document->processFile(QFile::encodeName(path).constData());
        return PrintSource(std::move(document));
    } catch (const std::exception &e) {
        throw std::runtime_error("it is no PDF that can be read (" + std::string(e.what()) + ")");
    }
}

int PrintSource::pageCount() const
{
    return int(m_pages.size());
}

QPDFPageObjectHelper PrintSource::page(int index) const
{
    if (index < 0 || size_t(index) >= m_pages.size())
        throw std::out_of_range("no page " + std::to_string(index + 1) + " in the document");
    return m_pages[size_t(index)];
}

QRectF PrintSource::pageBox(int index) const
{
    QPDFPageObjectHelper page = this->page(index);
    const QPDFObjectHandle::Rectangle shown
        = QPDFMatrix(page.getMatrixForTransformations()).transformRectangle(page.getTrimBox().getArrayAsRectangle());
    return QRectF(shown.llx, shown.lly, shown.urx - shown.llx, shown.ury - shown.lly);
}

void writePrintJob(const PrintSource &source, const std::vector<PlacedPage> &pages, QSizeF paperSize, Pipeline *out)
{
    QPDF job;
    job.emptyPDF();
    QPDFPageDocumentHelper jobPages(job);
    const std::string mediaBox = "[0 0 " + pdfNumber(paperSize.width()) + " " + pdfNumber(paperSize.height()) + "]";
    for (const PlacedPage &placed : pages) {
        QPDFPageObjectHelper page = source.page(placed.index);
        const QRectF box = source.pageBox(placed.index);
        // The form draws the page as it shows and cuts it to its box.
        QPDFObjectHandle form = job.copyForeignObject(page.getFormXObjectForPage(true));
        const QTransform place = QTransform::fromTranslate(-box.x(), -box.y()) * placed.toPaper;
        QPDFObjectHandle content = job.newStream("q " + matrixText(place) + " cm /Sheet Do Q\n");
        QPDFObjectHandle dict = QPDFObjectHandle::parse("<< /Type /Page /MediaBox " + mediaBox
                                                        + " /Resources << /XObject << >> >> >>");
        dict.getKey("/Resources").getKey("/XObject").replaceKey("/Sheet", form);
        dict.replaceKey("/Contents", content);
        jobPages.addPage(QPDFPageObjectHelper(job.makeIndirectObject(dict)), false);
    }
    QPDFWriter writer(job);
    writer.setOutputPipeline(out);
    writer.setDecodeLevel(qpdf_dl_none); // page images pass through byte for byte
    writer.setMinimumPDFVersion(source.document().getPDFVersion());
    writer.write();
}
