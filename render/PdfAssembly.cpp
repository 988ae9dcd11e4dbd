#include "render/PdfAssembly.h"

#include "core/AtomicFile.h"
#include "core/Master.h"
#include "render/ImageHandler.h"
#include "render/PdfWriter.h"
#include "render/StreamedPdf.h"

#include <QDir>
#include <QFile>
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

// Names of every entry of the folder (files and subfolders alike), in ascending order.
QStringList sortedEntries(const QString &path)
{
    namespace fs = std::filesystem;
    QStringList names;
    try {
        for (const fs::directory_entry &entry : fs::directory_iterator(fs::path(path.toStdU16String())))
            names << QString::fromStdU16String(entry.path().filename().u16string());
    } catch (const fs::filesystem_error &e) {
        failOn(QStringLiteral("Cannot list the page folder"), path, QString::fromStdString(e.code().message()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Every page file is checked before the first byte is written. The document is written under a
// fresh name and renamed to filename only once it is complete and on the disk: a failure leaves
// no partial file, nor an empty one, under that name, and a link standing there is replaced,
// never written through.
void writeDocument(const QString &filename, const QStringList &files)
{
    AtomicFile out(filename);
    if (!out.open())
        failOn(QStringLiteral("Cannot create the PDF file"), filename, out.errorString());
    PdfWriter(files).write(out.file()); // a failure here: out removes the fresh file
    if (!out.commit())
        failOn(QStringLiteral("Cannot write the PDF file"), filename, out.errorString());
}

} // namespace

void assemblePdf(Master &master, const QString &path, const QString &filename)
{
    const QStringList names = sortedEntries(path);
    master.status_write(QStringLiteral(" Start to generate PDF file!"));

    QStringList files;
    const QDir folder(path);
    for (const QString &name : names)
        files << folder.filePath(name);
    // An empty file delivered as the PDF would replace a good one beside the workbook.
    if (files.isEmpty())
        failOn(QStringLiteral("Cannot make the PDF file"), filename,
               QStringLiteral("the folder %1 holds no page images").arg(QDir::toNativeSeparators(path)));
    writeDocument(filename, files);

    Rmdir(tmp_path());
    master.status_write(QStringLiteral(" Generate PDF file success!"));
}

namespace {

bool holdsExactly(const QString &path, const QStringList &names, const QList<WrittenPage> &pages)
{
    if (names.size() != pages.size())
        return false;
    const QDir folder(path);
    for (int i = 0; i < names.size(); ++i) {
        const QFileInfo file(folder.filePath(names[i]));
        if (names[i] != pages[i].name || !file.isFile() || file.isSymLink() || file.size() != pages[i].size)
            return false;
    }
    return true;
}

} // namespace

void gatherPdf(Master &master, std::unique_ptr<StreamedPdf> pdf, const QList<WrittenPage> &pages,
               const QString &path, const QString &filename)
{
    const QStringList names = sortedEntries(path);
    if (!pdf || !holdsExactly(path, names, pages)) {
        pdf.reset();
        assemblePdf(master, path, filename);
        return;
    }
    master.status_write(QStringLiteral(" Start to generate PDF file!"));
    pdf->finish(filename);
    Rmdir(tmp_path());
    master.status_write(QStringLiteral(" Generate PDF file success!"));
}
