#include "output/StreamedPdf.h"

#include "core/AtomicFile.h"
#include "output/PdfWriter.h"

#include <QDir>
#include <QRandomGenerator>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace {

// Objects 1 and 2 are the catalogue and the page tree, written last; each page then has three:
// its image, its content stream and the page itself.
constexpr int kCatalogue = 1;
constexpr int kPageTree = 2;
constexpr int kFirstPageObject = 3;

// The unfinished document's name in the working folder: six random letters and digits between
// these.
const QLatin1String kPartPrefix(".BarcodeGenerator-");
const QLatin1String kPartSuffix(".pdf.part");
constexpr int kRandomCharacters = 6;

QString freshPartName()
{
    static const char kCharacters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString random;
    for (int i = 0; i < kRandomCharacters; ++i)
        random += QLatin1Char(kCharacters[QRandomGenerator::global()->bounded(int(sizeof kCharacters) - 1)]);
    return QDir::current().filePath(kPartPrefix + random + kPartSuffix);
}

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

StreamedPdf::StreamedPdf()
{
    // A name taken meanwhile (by a file, a link or another run's document) is passed over.
    QString reason;
    bool taken = true;
    for (int attempt = 0; attempt < 16 && taken; ++attempt) {
        m_path = freshPartName();
        if (createNewFile(m_file, m_path, QIODevice::WriteOnly, &reason, &taken))
            break;
    }
    if (!m_file.isOpen())
        fail(QStringLiteral("Cannot create the PDF file"),
             QDir::current().filePath(kPartPrefix + QStringLiteral("XXXXXX") + kPartSuffix), reason);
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
    if (!writeWhole(m_file, bytes))
        fail(QStringLiteral("Cannot write the PDF file"), m_path, m_file.errorString());
    m_written += bytes.size();
}

void StreamedPdf::beginObject()
{
    m_offsets.append(m_written);
    write(QByteArray::number(m_offsets.size()) + " 0 obj\n");
}

void StreamedPdf::addPage(QSize size, const QByteArray &compressedRows)
{
    while (m_offsets.size() < kFirstPageObject - 1)
        m_offsets.append(0); // catalogue and page tree, placed when the document is finished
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

    const QByteArray content = "q " + width + " 0 0 " + height + " 0 0 cm /Im0 Do Q\n";
    beginObject();
    write("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "endstream\nendobj\n");

    beginObject();
    write("<< /Type /Page /Parent " + ref(kPageTree) + " /MediaBox [0 0 " + width + " " + height
          + "] /Resources << /XObject << /Im0 " + ref(image) + " >> >> /Contents " + ref(image + 1)
          + " >>\nendobj\n");
    ++m_pages;
}

void StreamedPdf::finish(const QString &path)
{
    while (m_offsets.size() < kFirstPageObject - 1)
        m_offsets.append(0);
    QByteArray kids;
    for (int page = 0; page < m_pages; ++page)
        kids += (page ? " " : "") + ref(kFirstPageObject + 3 * page + 2);
    m_offsets[kPageTree - 1] = m_written;
    write(QByteArray::number(kPageTree) + " 0 obj\n<< /Type /Pages /Kids [" + kids + "] /Count "
          + QByteArray::number(m_pages) + " >>\nendobj\n");
    m_offsets[kCatalogue - 1] = m_written;
    write(QByteArray::number(kCatalogue) + " 0 obj\n<< /Type /Catalog /Pages " + ref(kPageTree) + " >>\nendobj\n");

    const qint64 xref = m_written;
    QByteArray table = "xref\n0 " + QByteArray::number(m_offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (const qint64 offset : std::as_const(m_offsets))
        table += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    write(table + "trailer\n<< /Size " + QByteArray::number(m_offsets.size() + 1) + " /Root " + ref(kCatalogue)
          + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n");
    if (!flushWhole(m_file))
        fail(QStringLiteral("Cannot write the PDF file"), m_path, m_file.errorString());
    m_file.close();

    // A rename within the folder is atomic and replaces a file (or a link) of that name.
    QString reason;
    if (!renameReplacing(m_path, path, &reason))
        fail(QStringLiteral("Cannot create the PDF file"), path, reason);
    m_finished = true;
}

void StreamedPdf::removeLeftovers()
{
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::directory_iterator it(fs::current_path(ec), ec), end; !ec && it != end; it.increment(ec)) {
        const QString name = QString::fromStdU16String(it->path().filename().u16string());
        if (!name.startsWith(kPartPrefix) || !name.endsWith(kPartSuffix))
            continue;
        std::error_code kind;
        const fs::file_type type = it->symlink_status(kind).type();
        if (type == fs::file_type::regular || type == fs::file_type::symlink)
            fs::remove(it->path(), kind); // what cannot go is left; it harms no later run
    }
}
