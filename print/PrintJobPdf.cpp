/*
 * Turns pages of a PDF into the PDF of a print job. PrintSource::open reads the file into memory,
 * lets qpdf parse those bytes and keeps the list of pages; writePrintJob wraps each placed page in
 * a form, draws it on a new page of the paper's size and streams the result to the pipeline. The
 * copied streams still draw on the source document, so the source has to live until the write is
 * done. Failures travel as exceptions whose text gives the reason.
 */
#include "print/PrintJobPdf.h"

#include <QFile>
#include <QSizeF>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFMatrix.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A number as PDF writes it: fixed notation (PDF has no exponents), no trailing zeros.
std::string pdfNumber(double value)
{
    QByteArray text = QByteArray::number(value, 'f', 5);
    // The test for a point ends the trimming once the point is gone, so the zeros of whole numbers
    // survive: 100 goes from "100.00000" to "100." to "100".
    while (text.contains('.') && (text.endsWith('0') || text.endsWith('.')))
        text.chop(1);
    // A tiny negative such as -0.000001 rounds to "-0.00000" and is trimmed to "-0".
    return text == "-0" ? std::string("0") : text.toStdString();
}

// The six operands of PDF's cm operator. QTransform multiplies row vectors as PDF does, so its
// elements go out in this order without transposing.
std::string matrixText(const QTransform &t)
{
    return pdfNumber(t.m11()) + " " + pdfNumber(t.m12()) + " " + pdfNumber(t.m21()) + " " + pdfNumber(t.m22()) + " "
           + pdfNumber(t.dx()) + " " + pdfNumber(t.dy());
}

// Reads errno, so call it before any other system call can change it.
std::runtime_error systemError(const char *what)
{
    return std::runtime_error(std::string(what) + " (" + std::strerror(errno) + ")");
}

// The whole file, read through one descriptor: what is read is one file, never a pipe or a
// device standing at the name by now.
QByteArray readWhole(const QString &path)
{
    // Without O_NONBLOCK, opening a pipe that nobody writes to would hang here, before the check
    // of the file type.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw systemError("the file cannot be opened");
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        throw std::runtime_error("it is not a regular file");
    }
    constexpr qint64 kLargest = 2000LL * 1024 * 1024; // what a QByteArray holds, with room to grow
    if (qint64(status.st_size) > kLargest) {
        ::close(fd);
        throw std::runtime_error("it is larger than the 2000 MiB a print job may have");
    }
    QByteArray bytes;
    // The limit, 2,097,152,000 bytes, is below the largest int, so the cast cannot overflow.
    bytes.reserve(int(status.st_size));
    char chunk[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Made before close, which may overwrite errno.
            const std::runtime_error error = systemError("the file cannot be read");
            ::close(fd);
            throw error;
        }
        if (n == 0)
            break;
        // The file may have grown since fstat, so the limit is checked again before each piece is
        // added.
        if (bytes.size() + n > kLargest) {
            ::close(fd);
            throw std::runtime_error("it is larger than the 2000 MiB a print job may have");
        }
        bytes.append(chunk, int(n));
    }
    ::close(fd);
    return bytes;
}

} // namespace

// Members are initialised in the order of their declaration: the pages come from m_document, as
// the parameter has been moved from by then.
PrintSource::PrintSource(std::shared_ptr<QPDF> document, std::shared_ptr<const QByteArray> bytes)
    : m_bytes(std::move(bytes))
    , m_document(std::move(document))
    , m_pages(QPDFPageDocumentHelper(*m_document).getAllPages())
{
}

PrintSource PrintSource::open(const QString &path)
{
    // qpdf reads from this buffer without copying it, so the PrintSource shares its ownership.
    // Reading outside the try keeps readWhole's own messages.
    const auto bytes = std::make_shared<const QByteArray>(readWhole(path));
    auto document = std::make_shared<QPDF>();
    document->setSuppressWarnings(true);
    try {
        document->processMemoryFile(QFile::encodeName(path).constData(), bytes->constData(), size_t(bytes->size()));
        return PrintSource(std::move(document), bytes);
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
    // With a /Rotate of 90, a trim box 200 wide and 100 high becomes 100 by 200.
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
        // The left factor applies first: a box starting at (10, 20) is moved to the origin, where
        // toPaper expects it.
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
