#include "flows/Delivery.h"

#include "core/AtomicFile.h"
#include "core/DiagnosticLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace {

const ModuleLogger logger("Delivery");

constexpr qint64 kCopyChunk = qint64(1) << 20;

// Names tried for a PDF that never replaces a file: the name itself, then -2 up to this.
constexpr int kLastNumber = 999;

QString shown(const QString &path)
{
    return QLatin1Char('"') + QDir::toNativeSeparators(path) + QLatin1Char('"');
}

Status cannotRead(const QFile &in)
{
    return Status::failure(QStringLiteral("cannot read it: ") + in.errorString());
}

// Copies source into the fresh file of out.
Status copyInto(const QString &source, AtomicFile &out)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return cannotRead(in);
    if (const Status opened = out.open(); !opened)
        return Status::failure(QStringLiteral("cannot create a file in that folder: ") + opened.reason());
    QByteArray chunk;
    while (!(chunk = in.read(kCopyChunk)).isEmpty()) {
        if (const Status written = writeWhole(out.file(), chunk); !written)
            return written; // out removes its fresh file
    }
    if (in.error() != QFileDevice::NoError)
        return cannotRead(in);
    return {};
}

// Copies source to a fresh file beside destination and renames that over destination.
Status copyReplacing(const QString &source, const QString &destination)
{
    AtomicFile out(destination);
    if (const Status copied = copyInto(source, out); !copied)
        return copied;
    return out.commit();
}

// A PDF that replaces one takes over its permissions, as a copy from another file system does
// (AtomicFile); a new one keeps those the umask gave it.
void takePermissionsOf(const QString &replaced, const QString &source)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status old = fs::symlink_status(fs::path(replaced.toStdU16String()), ec);
    if (!ec && fs::is_regular_file(old))
        fs::permissions(fs::path(source.toStdU16String()), old.permissions(), fs::perm_options::replace, ec);
}

// Before a PDF is delivered into folder, the fresh files that deliveries killed there part way
// left behind are removed (never those of a delivery under way).
void removeAbandonedParts(const QString &folder)
{
    removeAbandonedFreshFiles(folder, QStringLiteral(".pdf"));
}

// Removes the working copy of a PDF delivered by copying; a copy left there harms nothing.
void removeWorkingCopy(const QString &source, const QString &destination)
{
    if (!QFile::remove(source))
        logger.warning(__LINE__, QStringLiteral("delivered %1, but the working copy %2 could not be removed")
                                     .arg(shown(destination), shown(source)));
}

// Whether source now stands at destination.
Status deliver(const QString &source, const QString &destination)
{
    const QFileInfo from(source);
    const QFileInfo to(destination);
    if (!from.isFile())
        return Status::failure(QStringLiteral("it is missing"));
    if (!to.absoluteDir().exists())
        return Status::failure(QStringLiteral("the folder %1 does not exist").arg(shown(to.absolutePath())));
    if (to.absoluteFilePath() == from.absoluteFilePath())
        return {};
    if (to.isDir() && !to.isSymLink())
        return Status::failure(QStringLiteral("a folder of that name is in the way"));
    removeAbandonedParts(to.absolutePath());
    takePermissionsOf(destination, source);
    const RenameStatus renamed = renameReplacing(source, destination);
    if (renamed || !renamed.crossDevice)
        return renamed;
    if (const Status copied = copyReplacing(source, destination); !copied)
        return copied;
    removeWorkingCopy(source, destination);
    return {};
}

// Places source in folder under the first free numbered name; the path where it now lies.
Result<QString> deliverNew(const QString &source, const QString &folder, const QString &name)
{
    if (!QFileInfo(source).isFile())
        return Status::failure(QStringLiteral("it is missing"));
    if (!QFileInfo(folder).isDir())
        return Status::failure(QStringLiteral("the folder %1 does not exist").arg(shown(folder)));
    const QDir into(folder);
    removeAbandonedParts(into.absolutePath());
    const QString sourcePath = QFileInfo(source).absoluteFilePath();
    AtomicFile copy(into.filePath(name)); // used when the folder lies on another file system
    bool copying = false;
    for (int n = 1; n <= kLastNumber; ++n) {
        const QString candidate = into.filePath(numberedName(name, n));
        if (QFileInfo(candidate).absoluteFilePath() == sourcePath)
            return candidate; // the working folder is the destination, and the name is free
        RenameStatus placed;
        if (!copying) {
            placed = renameNoReplace(source, candidate);
            if (placed)
                return candidate;
            if (placed.crossDevice) {
                copying = true;
                if (const Status copied = copyInto(source, copy); !copied)
                    return copied;
            }
        }
        if (copying) {
            placed = copy.commitNew(candidate);
            if (placed) {
                removeWorkingCopy(source, candidate);
                return candidate;
            }
        }
        if (!placed.taken)
            return placed;
    }
    return Status::failure(
        QStringLiteral("%1 and the next %2 numbered names are all taken").arg(shown(name)).arg(kLastNumber - 1));
}

// Records a failed delivery in the diagnostic log; hands the status on.
template <typename Outcome>
Outcome reported(Outcome outcome, const QString &source, const QString &destination, const QString &shownSource)
{
    if (!outcome)
        logger.warning(__LINE__, QStringLiteral("cannot deliver %1 to %2: %3")
                                     .arg(shown(shownSource.isEmpty() ? source : shownSource), shown(destination),
                                          outcome.reason()));
    return outcome;
}

} // namespace

QString numberedName(const QString &name, int n)
{
    if (n <= 1)
        return name;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString number = QLatin1Char('-') + QString::number(n);
    return dot > 0 ? name.left(dot) + number + name.mid(dot) : name + number;
}

QString freeWorkingName(const QString &name)
{
    for (int n = 1;; ++n) {
        const QString candidate = numberedName(name, n);
        const QFileInfo there(candidate);
        if (!there.isSymLink() && (!there.exists() || there.isDir()))
            return candidate;
    }
}

Result<QString> moveToFreeName(const QString &source, const QString &folder, const QString &name,
                               const QString &shownSource)
{
    return reported(deliverNew(source, folder, name), source, QDir(folder).filePath(name), shownSource);
}

bool isSameFile(const QString &a, const QString &b)
{
    std::error_code ec;
    return std::filesystem::equivalent(std::filesystem::path(a.toStdU16String()),
                                       std::filesystem::path(b.toStdU16String()), ec)
           && !ec;
}

Status moveReplacing(const QString &source, const QString &destination, const QString &shownSource)
{
    return reported(deliver(source, destination), source, destination, shownSource);
}

bool isExistingFolder(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}
