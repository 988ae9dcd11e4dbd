#include "output/StreamedPdf.h"

#include "core/AtomicFile.h"
#include "output/PdfTextLayer.h"
#include "output/PdfWriter.h"
#include "output/UnfinishedPdf.h"

#include <QDir>

#include <stdexcept>
#include <string>

#if defined(Q_OS_LINUX)
#include <fcntl.h> // sync_file_range
#endif

namespace {

// Objects 1 to 9 are written when the document is finished: the catalogue, the page tree, the
// six objects of the invisible text's font and the outline's root. Each page then has three:
// its image, its content stream and the page itself; the outline's entries follow the pages.
constexpr int kCatalogue = 1;
constexpr int kPageTree = 2;
constexpr int kFont = 3;
constexpr int kFontDescendant = 4;
constexpr int kFontDescriptor = 5;
constexpr int kFontToUnicode = 6;
constexpr int kOutlines = 7;
constexpr int kFontFile = 8;
constexpr int kFontCodesToGlyph = 9;
constexpr int kFirstPageObject = 10;

QByteArray ref(int object)
{
    return QByteArray::number(object) + " 0 R";
}

[[noreturn]] void fail(const QString &what, const QString &file, const QString &reason)
{
    throw std::runtime_error(
        QStringLiteral("%1 %2: %3").arg(what, QDir::toNativeSeparators(file), reason).toStdString());
}

} // namespace

StreamedPdf::StreamedPdf(QVector<PdfPageText> pageTexts)
    : m_pageTexts(std::move(pageTexts))
{
    // A name taken meanwhile (by a file, a link or another run's document) is passed over.
    RenameStatus created;
    for (int attempt = 0; attempt < 16; ++attempt) {
        m_path = QDir::current().filePath(freshUnfinishedPdfName(QStringLiteral(".part")));
        created = createNewFile(m_file, m_path, QIODevice::WriteOnly);
        if (!created.taken)
            break; // made, or failed for another reason
    }
    if (!created)
        fail(QStringLiteral("Cannot create the PDF file"),
             QDir::current().filePath(QStringLiteral(".BarcodeGenerator-XXXXXX.pdf.part")), created.reason());
    try {
        // The binary comment tells transfer programs that the file is not text.
        write("%PDF-1.3\n%\xE2\xE3\xCF\xD3\n");
    } catch (...) {
        m_file.close();
        QFile::remove(m_path); // no destructor runs for an object not made
        throw;
    }
}

StreamedPdf::~StreamedPdf()
{
    if (m_finished)
        return;
    m_file.close();
    QFile::remove(m_path); // an unfinished document is nobody's
}

void StreamedPdf::write(const QByteArray &bytes)
{
    if (const Status written = writeWhole(m_file, bytes); !written)
        fail(QStringLiteral("Cannot write the PDF file"), m_path, written.reason());
    m_written += bytes.size();
}

void StreamedPdf::beginObject()
{
    m_offsets.append(m_written);
    write(QByteArray::number(m_offsets.size()) + " 0 obj\n");
}

void StreamedPdf::addPage(QSize size, const QByteArray &compressedRows)
{
    addPage(size, compressedRows, m_pages < m_pageTexts.size() ? m_pageTexts[m_pages] : PdfPageText());
}

void StreamedPdf::addPage(QSize size, const QByteArray &compressedRows, const PdfPageText &text)
{
    while (m_offsets.size() < kFirstPageObject - 1)
        m_offsets.append(0); // objects placed when the document is finished
    const int image = int(m_offsets.size()) + 1;
    const QByteArray width = QByteArray::fromStdString(pdfNumber(size.width() * 72.0 / PdfWriter::kDefaultDpi));
    const QByteArray height = QByteArray::fromStdString(pdfNumber(size.height() * 72.0 / PdfWriter::kDefaultDpi));
    const QByteArray columns = QByteArray::number(size.width());

    beginObject();
    write("<< /Type /XObject /Subtype /Image /Width " + columns + " /Height " + QByteArray::number(size.height())
          + " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode /DecodeParms << /Predictor 15"
            " /Colors 1 /BitsPerComponent 8 /Columns " + columns + " >> /Length "
          + QByteArray::number(compressedRows.size()) + " >>\nstream\n");
    write(compressedRows);
    write("\nendstream\nendobj\n");

    const QByteArray textContent = m_font.pageContent(text);
    const QByteArray content = "q " + width + " 0 0 " + height + " 0 0 cm /Im0 Do Q\n" + textContent;
    beginObject();
    write("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream\nendobj\n");

    const QByteArray font = textContent.isEmpty()
                                ? QByteArray()
                                : " /Font << " + QByteArray(PdfTextFont::kResourceName) + ' ' + ref(kFont) + " >>";
    beginObject();
    write("<< /Type /Page /Parent " + ref(kPageTree) + " /MediaBox [0 0 " + width + " " + height
          + "] /Resources << /XObject << /Im0 " + ref(image) + " >>" + font + " >> /Contents " + ref(image + 1)
          + " >>\nendobj\n");
    m_titles.append(text.title);
    ++m_pages;
    startWriteBack();
}

// The document is written to the disk while it grows, a few pages at a time, rather than all at
// once when it is finished: the file system would otherwise write it out in one go at the rename
// that delivers it over an older one, which then waits for it.
void StreamedPdf::startWriteBack()
{
#if defined(Q_OS_LINUX)
    constexpr qint64 kWriteBackBytes = 16 << 20;
    if (m_written - m_writtenBack < kWriteBackBytes || !m_file.flush())
        return;
    ::sync_file_range(m_file.handle(), m_writtenBack, m_written - m_writtenBack, SYNC_FILE_RANGE_WRITE);
    m_writtenBack = m_written;
#endif
}

void StreamedPdf::writeObject(int object, const QByteArray &body)
{
    m_offsets[object - 1] = m_written;
    write(QByteArray::number(object) + " 0 obj\n" + body + "\nendobj\n");
}

void StreamedPdf::writeStreamObject(int object, const QByteArray &data, const QByteArray &entries)
{
    writeObject(object, "<< /Length " + QByteArray::number(data.size()) + entries + " >>\nstream\n" + data
                            + "\nendstream");
}

int StreamedPdf::writeOutline()
{
    QList<int> pages; // with a title
    for (int page = 0; page < m_pages; ++page) {
        if (!m_titles[page].isEmpty())
            pages.append(page);
    }
    if (pages.isEmpty()) {
        writeObject(kOutlines, "<< /Type /Outlines /Count 0 >>");
        return 0;
    }
    const int first = int(m_offsets.size()) + 1;
    const int last = first + int(pages.size()) - 1;
    writeObject(kOutlines, outlineRootDictionary(ref(first), ref(last), int(pages.size())));
    for (int i = 0; i < pages.size(); ++i) {
        const int item = first + i;
        m_offsets.append(0);
        writeObject(item, outlineItemDictionary(m_titles[pages[i]], ref(kOutlines), i > 0 ? ref(item - 1) : QByteArray(),
                                                item < last ? ref(item + 1) : QByteArray(),
                                                ref(kFirstPageObject + 3 * pages[i] + 2)));
    }
    return int(pages.size());
}

void StreamedPdf::finish(const QString &path)
{
    while (m_offsets.size() < kFirstPageObject - 1)
        m_offsets.append(0);
    QByteArray kids;
    for (int page = 0; page < m_pages; ++page)
        kids += (page ? " " : "") + ref(kFirstPageObject + 3 * page + 2);
    writeObject(kPageTree, "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(m_pages) + " >>");
    writeObject(kFont, PdfTextFont::fontDictionary(ref(kFontDescendant), ref(kFontToUnicode)));
    writeObject(kFontDescendant, PdfTextFont::descendantDictionary(ref(kFontDescriptor), ref(kFontCodesToGlyph)));
    writeObject(kFontDescriptor, PdfTextFont::descriptorDictionary(ref(kFontFile)));
    writeStreamObject(kFontToUnicode, m_font.toUnicodeMap());
    const QByteArray fontFile = PdfTextFont::fontFile();
    writeStreamObject(kFontFile, fontFile, " /Length1 " + QByteArray::number(fontFile.size()));
    writeStreamObject(kFontCodesToGlyph, PdfTextFont::codesToGlyph(), " /Filter /FlateDecode");
    const QByteArray outline = writeOutline() > 0 ? " /Outlines " + ref(kOutlines) + " /PageMode /UseOutlines"
                                                  : QByteArray();
    writeObject(kCatalogue, "<< /Type /Catalog /Pages " + ref(kPageTree) + outline + " >>");

    const qint64 xref = m_written;
    QByteArray table = "xref\n0 " + QByteArray::number(m_offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (const qint64 offset : std::as_const(m_offsets))
        table += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    write(table + "trailer\n<< /Size " + QByteArray::number(m_offsets.size() + 1) + " /Root " + ref(kCatalogue)
          + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n");
    if (const Status flushed = flushWhole(m_file); !flushed)
        fail(QStringLiteral("Cannot write the PDF file"), m_path, flushed.reason());
    m_file.close();

    // A rename within the folder is atomic and replaces a file (or a link) of that name.
    if (const Status renamed = renameReplacing(m_path, path); !renamed)
        fail(QStringLiteral("Cannot create the PDF file"), path, renamed.reason());
    m_finished = true;
}
