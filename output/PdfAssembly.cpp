/*
 * Turns a folder of page images into one PDF by one of two routes. writePdfOfPages() finishes the
 * PDF streamed during the batch when holdsExactly() finds the same names and sizes in the folder;
 * otherwise it drops that PDF and calls writePdfOfFiles(), which reads the page files again and
 * writes through an AtomicFile. The order of the names passed in becomes the page order.
 */
#include "output/PdfAssembly.h"

#include "core/AtomicFile.h"
#include "output/PdfWriter.h"
#include "output/StreamedPdf.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace {

[[noreturn]] void failOn(const QString &what, const QString &file, const QString &reason)
{
    throw std::runtime_error(
        QStringLiteral("%1 %2: %3").arg(what, QDir::toNativeSeparators(file), reason).toStdString());
}

// Every page file is checked before the first byte is written; the document is renamed to
// filename only once it is complete and on the disk.
void writeDocument(const QString &filename, const QStringList &files, const QVector<PdfPageText> &texts)
{
    AtomicFile out(filename);
    if (const Status opened = out.open(); !opened)
        failOn(QStringLiteral("Cannot create the PDF file"), filename, opened.reason());
    PdfWriter(files, texts).write(out.file()); // a failure here: out removes the fresh file
    if (const Status committed = out.commit(); !committed)
        failOn(QStringLiteral("Cannot write the PDF file"), filename, committed.reason());
}

// Compares position by position, so the order counts too: pages written as 2.png, 10.png do not
// match the sorted names 10.png, 2.png, and the files are then read again.
bool holdsExactly(const QString &path, const QStringList &names, const QList<WrittenPage> &pages)
{
    if (names.size() != pages.size())
        return false;
    const QDir folder(path);
    for (int i = 0; i < names.size(); ++i) {
        const QFileInfo file(folder.filePath(names[i]));
        // isFile() follows links, so a link to a file of the right size would pass without the
        // isSymLink() test.
        if (names[i] != pages[i].name || !file.isFile() || file.isSymLink() || file.size() != pages[i].size)
            return false;
    }
    return true;
}

} // namespace

QStringList sortedPageEntries(const QString &path)
{
    namespace fs = std::filesystem;
    QStringList names;
    try {
        for (const fs::directory_entry &entry : fs::directory_iterator(fs::path(path.toStdU16String())))
            names << QString::fromStdU16String(entry.path().filename().u16string());
    } catch (const fs::filesystem_error &e) {
        failOn(QStringLiteral("Cannot list the page folder"), path, QString::fromStdString(e.code().message()));
    }
    // A directory iterator gives no particular order. The sort compares character codes, not
    // numbers: page10.png comes before page2.png, so numbered names need leading zeros to stay in
    // sequence.
    std::sort(names.begin(), names.end());
    return names;
}

void writePdfOfFiles(const QString &path, const QStringList &names, const QString &filename,
                     const PdfPageTexts &texts)
{
    // An empty file delivered as the PDF would replace a good one beside the workbook.
    if (names.isEmpty())
        failOn(QStringLiteral("Cannot make the PDF file"), filename,
               QStringLiteral("the folder %1 holds no page images").arg(QDir::toNativeSeparators(path)));
    QStringList files;
    QVector<PdfPageText> pageTexts;
    const QDir folder(path);
    for (const QString &name : names) {
        files << folder.filePath(name);
        // A name without an entry yields an empty default, which keeps pageTexts as long as files
        // and each text at its page's index.
        pageTexts << texts.value(name);
    }
    writeDocument(filename, files, pageTexts);
}

void writePdfOfPages(std::unique_ptr<StreamedPdf> pdf, const QList<WrittenPage> &pages, const QString &path,
                     const QStringList &names, const QString &filename, const PdfPageTexts &texts)
{
    if (pdf && holdsExactly(path, names, pages)) {
        pdf->finish(filename);
        return;
    }
    pdf.reset(); // its unfinished file goes
    writePdfOfFiles(path, names, filename, texts);
}
