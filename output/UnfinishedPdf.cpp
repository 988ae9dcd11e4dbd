/*
 * Makes up marked file names that are free in the current folder and clears away what such names
 * left behind. Clearing takes two passes over the folder: the first unlinks the marked names and
 * notes the device and inode of the regular files among them, the second unlinks other names of
 * those same files. Names that resist are collected and returned to the caller.
 */
#include "output/UnfinishedPdf.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const QLatin1String kPrefix(".BarcodeGenerator-");
// The pattern in isUnfinishedPdfName spells out this prefix and the count 6 by hand, so a change
// here must be made there too, or leftovers are no longer recognised.
constexpr int kRandomCharacters = 6;

QString randomCharacters()
{
    static const char kCharacters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString random;
    // The array's size counts its closing zero byte: 63 - 1 = 62, and bounded() excludes its
    // bound, so the index runs from 0 to 61.
    for (int i = 0; i < kRandomCharacters; ++i)
        random += QLatin1Char(kCharacters[QRandomGenerator::global()->bounded(int(sizeof kCharacters) - 1)]);
    return random;
}

QString nameOf(const fs::directory_entry &entry)
{
    return QString::fromStdU16String(entry.path().filename().u16string());
}

// The entries of the current folder; none when it cannot be listed.
std::vector<fs::directory_entry> currentEntries()
{
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    for (fs::directory_iterator it(fs::current_path(ec), ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(*it);
    return entries;
}

using FileId = std::pair<dev_t, ino_t>;

bool removeName(const QString &name, QStringList &left)
{
    // A name that is already gone counts as removed.
    if (::unlink(QFile::encodeName(name).constData()) == 0 || errno == ENOENT)
        return true;
    left << name;
    return false;
}

// The marked names go first, each regular file's identity noted; then every other name of a
// noted file. A name linked to a marked file just before that went is still found so, and one
// linked after it cannot be made (its source is gone).
QStringList removeMarkedAndTheirLinks()
{
    QStringList left;
    std::set<FileId> marked;
    for (const fs::directory_entry &entry : currentEntries()) {
        const QString name = nameOf(entry);
        struct stat info {};
        // lstat looks at a link itself, not at its target, so a file that a marked link points to
        // is never noted.
        if (!isUnfinishedPdfName(name) || ::lstat(QFile::encodeName(name).constData(), &info) != 0)
            continue;
        if (S_ISREG(info.st_mode))
            marked.insert({info.st_dev, info.st_ino});
        if (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode))
            removeName(name, left);
    }
    if (marked.empty())
        return left;
    // The folder is listed afresh, so that names made since the first listing are seen.
    for (const fs::directory_entry &entry : currentEntries()) {
        const QString name = nameOf(entry);
        struct stat info {};
        if (::lstat(QFile::encodeName(name).constData(), &info) == 0 && S_ISREG(info.st_mode)
            && marked.count({info.st_dev, info.st_ino}))
            removeName(name, left);
    }
    return left;
}

} // namespace

QString freshUnfinishedPdfName(const QString &suffix)
{
    for (;;) {
        const QString name = kPrefix + randomCharacters() + QStringLiteral(".pdf") + suffix;
        std::error_code ec;
        // symlink_status does not follow links: a dangling link makes the name count as taken.
        // Nothing is created here, so the name is free just at the moment of the check.
        if (!fs::exists(fs::symlink_status(fs::path(name.toStdU16String()), ec)))
            return name;
    }
}

bool isUnfinishedPdfName(const QString &fileName)
{
    static const QRegularExpression form(
        QStringLiteral("^(\\.BarcodeGenerator-[A-Za-z0-9]{6}\\.pdf(\\.part)?"
                       "|\\.\\.BarcodeGenerator-[A-Za-z0-9]{6}\\.pdf\\.[0-9a-f]{8}\\.part)$"));
    return form.match(fileName).hasMatch();
}

QStringList removeUnfinishedPdfs()
{
    return removeMarkedAndTheirLinks();
}
