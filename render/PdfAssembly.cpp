#include "render/PdfAssembly.h"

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

// Every page file is checked before the first byte is written; if the write still fails, the
// output is emptied so that no partial document is left looking finished.
void writeDocument(QFile &out, const QStringList &files)
{
    try {
        PdfWriter(files).write(out);
        if (!out.flush())
            failOn(QStringLiteral("Cannot write the PDF file"), out.fileName(), out.errorString());
    } catch (...) {
        out.resize(0);
        throw;
    }
}

} // namespace

void assemblePdf(Master &master, const QString &path, const QString &filename)
{
    const QStringList names = sortedEntries(path);
    master.status_write(QStringLiteral(" Start to generate PDF file!"));

    QFile out(filename);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        failOn(QStringLiteral("Cannot create the PDF file"), filename, out.errorString());
    QStringList files;
    const QDir folder(path);
    for (const QString &name : names)
        files << folder.filePath(name);
    if (!files.isEmpty())
        writeDocument(out, files);
    out.close();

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
