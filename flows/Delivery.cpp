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

// Copies source into the fresh file of out. Empty when done, otherwise why not.
QString copyInto(const QString &source, AtomicFile &out)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read it: ") + in.errorString();
    if (!out.open())
        return QStringLiteral("cannot create a file in that folder: ") + out.errorString();
    QByteArray chunk;
    while (!(chunk = in.read(kCopyChunk)).isEmpty()) {
        if (!writeWhole(out.file(), chunk))
            return out.file().errorString(); // out removes its fresh file
    }
    if (in.error() != QFileDevice::NoError)
        return QStringLiteral("cannot read it: ") + in.errorString();
    return QString();
}

// Copies source to a fresh file beside destination and renames that over destination. Empty
// when done, otherwise why not.
QString copyReplacing(const QString &source, const QString &destination)
{
    AtomicFile out(destination);
    const QString reason = copyInto(source, out);
    if (!reason.isEmpty())
        return reason;
    return out.commit() ? QString() : out.errorString();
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

// Empty when source now stands at destination, otherwise why not.
QString deliver(const QString &source, const QString &destination)
{
    const QFileInfo from(source);
    const QFileInfo to(destination);
    if (!from.isFile())
        return QStringLiteral("it is missing");
    if (!to.absoluteDir().exists())
        return QStringLiteral("the folder %1 does not exist").arg(shown(to.absolutePath()));
    if (to.absoluteFilePath() == from.absoluteFilePath())
        return QString();
    if (to.isDir() && !to.isSymLink())
        return QStringLiteral("a folder of that name is in the way");
    removeAbandonedParts(to.absolutePath());
    takePermissionsOf(destination, source);
    QString reason;
    bool crossDevice = false;
    if (renameReplacing(source, destination, &reason, &crossDevice))
        return QString();
    if (!crossDevice)
        return reason;
    reason = copyReplacing(source, destination);
    if (!reason.isEmpty())
        return reason;
    removeWorkingCopy(source, destination);
    return QString();
}

// Places source in folder under the first free numbered name. Sets placed to where it now lies;
// empty reason when done, otherwise why not.
QString deliverNew(const QString &source, const QString &folder, const QString &name, QString *placed)
{
    if (!QFileInfo(source).isFile())
        return QStringLiteral("it is missing");
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("the folder %1 does not exist").arg(shown(folder));
    const QDir into(folder);
    removeAbandonedParts(into.absolutePath());
    const QString sourcePath = QFileInfo(source).absoluteFilePath();
    AtomicFile copy(into.filePath(name)); // used when the folder lies on another file system
    bool copying = false;
    for (int n = 1; n <= kLastNumber; ++n) {
        const QString candidate = into.filePath(numberedName(name, n));
        if (QFileInfo(candidate).absoluteFilePath() == sourcePath) {
            *placed = candidate; // the working folder is the destination, and the name is free
            return QString();
        }
        QString reason;
        bool taken = false;
        bool crossDevice = false;
        if (!copying) {
            if (renameNoReplace(source, candidate, &reason, &taken, &crossDevice)) {
                *placed = candidate;
                return QString();
            }
            if (crossDevice) {
                copying = true;
                reason = copyInto(source, copy);
                if (!reason.isEmpty())
                    return reason;
            }
        }
        if (copying) {
            if (copy.commitNew(candidate, &taken)) {
                removeWorkingCopy(source, candidate);
                *placed = candidate;
                return QString();
            }
            reason = copy.errorString();
        }
        if (!taken)
            return reason;
    }
    return QStringLiteral("%1 and the next %2 numbered names are all taken").arg(shown(name)).arg(kLastNumber - 1);
}

// Hands why (empty when done) to the caller's reason and records a failed delivery in the
// diagnostic log. True when done.
bool reported(const QString &why, const QString &source, const QString &destination, QString *reason)
{
    if (reason)
        *reason = why;
    if (why.isEmpty())
        return true;
    logger.warning(__LINE__, QStringLiteral("cannot deliver %1 to %2: %3").arg(shown(source), shown(destination), why));
    return false;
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

QString moveToFreeName(const QString &source, const QString &folder, const QString &name, QString *reason)
{
    QString placed;
    const QString why = deliverNew(source, folder, name, &placed);
    return reported(why, source, QDir(folder).filePath(name), reason) ? placed : QString();
}

bool isSameFile(const QString &a, const QString &b)
{
    std::error_code ec;
    return std::filesystem::equivalent(std::filesystem::path(a.toStdU16String()),
                                       std::filesystem::path(b.toStdU16String()), ec)
           && !ec;
}

bool moveReplacing(const QString &source, const QString &destination, QString *reason)
{
    return reported(deliver(source, destination), source, destination, reason);
}

bool isExistingFolder(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}
