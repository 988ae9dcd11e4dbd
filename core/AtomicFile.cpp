#include "core/AtomicFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <system_error>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <cstdio> // renameat2 (glibc 2.28 and later)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

fs::path fsPath(const QString &path)
{
    return fs::path(path.toStdU16String());
}

RenameStatus renameFailure(const QString &reason, bool taken, bool crossDevice)
{
    return RenameStatus(Status::failure(reason), taken, crossDevice);
}

// The platform's own calls for what Qt does not offer: an exclusive create that returns a
// descriptor (QFile::handle() of a file Qt opened by name is -1 on Windows), pushing a file's
// data to the disk, and a rename that replaces the target in one step (QFile::rename refuses an
// existing target).
#ifdef Q_OS_WIN

int createExclusive(const QString &path)
{
    return _wopen(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()),
                  _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

int syncToDisk(int descriptor)
{
    return _commit(descriptor);
}

// MOVEFILE_WRITE_THROUGH below makes the rename itself durable.
void syncFolder(const QString &) {}

// Without MOVEFILE_REPLACE_EXISTING the move fails when anything stands at the target.
RenameStatus moveFile(const QString &from, const QString &to, DWORD flags)
{
    const QString fromNative = QDir::toNativeSeparators(from);
    const QString toNative = QDir::toNativeSeparators(to);
    if (MoveFileExW(reinterpret_cast<const wchar_t *>(fromNative.utf16()),
                    reinterpret_cast<const wchar_t *>(toNative.utf16()), flags))
        return {};
    const DWORD error = GetLastError();
    return renameFailure(QString::fromStdString(std::system_category().message(int(error))),
                         error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS, error == ERROR_NOT_SAME_DEVICE);
}

RenameStatus renameOver(const QString &from, const QString &to)
{
    return moveFile(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

RenameStatus renameNew(const QString &from, const QString &to)
{
    return moveFile(from, to, MOVEFILE_WRITE_THROUGH);
}

#else

// The new file is locked at once: removeAbandonedFreshFiles() leaves a locked fresh file alone.
// The lock goes with the descriptor.
int createExclusive(const QString &path)
{
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor >= 0)
        ::flock(descriptor, LOCK_EX | LOCK_NB); // a file nobody else has opened yet: never refused
    return descriptor;
}

int syncToDisk(int descriptor)
{
    return ::fsync(descriptor);
}

// A rename is on the disk only once its folder is; a failure here loses nothing that is not
// lost anyway, so it is not reported.
void syncFolder(const QString &folder)
{
    const int descriptor = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

// The failure of a rename or link that set errno.
RenameStatus renameFailure(int errorNumber)
{
    return renameFailure(systemErrorText(errorNumber), errorNumber == EEXIST, errorNumber == EXDEV);
}

RenameStatus renameOver(const QString &from, const QString &to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return {};
    return renameFailure(errno);
}

RenameStatus renameNew(const QString &from, const QString &to)
{
    const QByteArray fromName = QFile::encodeName(from);
    const QByteArray toName = QFile::encodeName(to);
#if defined(Q_OS_LINUX) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, fromName.constData(), AT_FDCWD, toName.constData(), RENAME_NOREPLACE) == 0)
        return {};
    // A file system without the flag says EINVAL; a link then does the same.
    if (errno != EINVAL && errno != ENOSYS)
        return renameFailure(errno);
#endif
    // link() fails when anything stands at the target; the old name goes once the new one is there.
    if (::link(fromName.constData(), toName.constData()) != 0)
        return renameFailure(errno);
    ::unlink(fromName.constData()); // a second name left behind holds nothing that is not delivered
    return {};
}

#endif

// The longest file name that the file systems in use take: 255 bytes (ext4, XFS, Btrfs, tmpfs,
// NTFS in UTF-16 units).
constexpr int kNameMax = 255;

int nameSize(const QString &name)
{
#ifdef Q_OS_WIN
    return int(name.size());
#else
    return int(QFile::encodeName(name).size());
#endif
}

// The longest start of text of at most bytes in the file system's encoding, never cutting a
// character (nor a surrogate pair) in two.
QString startWithin(const QString &text, int bytes)
{
    QString start;
    for (int i = 0; i < text.size();) {
        const int length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString next = start + text.mid(i, length);
        if (nameSize(next) > bytes)
            break;
        start = next;
        i += length;
    }
    return start;
}

const QLatin1String kFreshEnd(".part");

// The fresh files of this process's AtomicFile objects, for removeOwnFreshFiles(); changed only
// within a RunFileStep.
QSet<QString> g_ownFresh;

void noteOwnFresh(const QString &path, bool own)
{
    const RunFileStep step;
    if (own)
        g_ownFresh.insert(path);
    else
        g_ownFresh.remove(path);
}
constexpr int kRandomDigits = 8;

// ".plates.pdf.3f9a01c2.part" beside "plates.pdf". A final name too long for that to fit the
// file system's limit is cut, keeping its extension: ".<start of the name>~.pdf.3f9a01c2.part".
QString freshNameBeside(const QFileInfo &final)
{
    const QString random = QString::number(QRandomGenerator::global()->generate(), 16)
                               .rightJustified(kRandomDigits, QLatin1Char('0'));
    const QString tail = QLatin1Char('.') + random + kFreshEnd;
    QString name = final.fileName();
    if (1 + nameSize(name) + nameSize(tail) > kNameMax) {
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        const QString extension = dot > 0 && nameSize(name.mid(dot)) <= 16 ? name.mid(dot) : QString();
        const int room = kNameMax - 1 - nameSize(tail) - 1 - nameSize(extension);
        name = startWithin(name.left(name.size() - extension.size()), room) + QLatin1Char('~') + extension;
    }
    return final.dir().filePath(QLatin1Char('.') + name + tail);
}

// Whether name has the form of a fresh file for a final name ending in finalSuffix.
bool isFreshNameFor(const QString &name, const QString &finalSuffix)
{
    static const QRegularExpression form(QStringLiteral("^\\..+\\.[0-9a-f]{%1}\\.part$").arg(kRandomDigits));
    const int suffixEnd = int(name.size()) - (1 + kRandomDigits + int(kFreshEnd.size()));
    return form.match(name).hasMatch() && suffixEnd > 1 + int(finalSuffix.size())
           && name.mid(suffixEnd - finalSuffix.size(), finalSuffix.size()) == finalSuffix;
}

// A fresh file goes only once it is unlocked and has not changed for this long: a live writer
// leaves it unlocked only for the moments between its creation and its locking, and between its
// last write and its rename.
constexpr qint64 kAbandonedAfterSeconds = 3600;

#ifdef Q_OS_WIN

// On Windows a file that a writer holds open cannot be removed; an old one can.
void removeIfAbandoned(const QString &path, const QFileInfo &info)
{
    if (info.isSymLink() || info.lastModified().secsTo(QDateTime::currentDateTime()) >= kAbandonedAfterSeconds)
        QFile::remove(path);
}

#else

// Removes the fresh file at path when it is a link, or a regular file that has not changed for
// kAbandonedAfterSeconds and that no writer holds locked; the name is checked to still be the
// file that was looked at before it goes.
void removeIfAbandoned(const QString &path, const QFileInfo &)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat entry {};
    if (::lstat(name.constData(), &entry) != 0)
        return;
    if (S_ISLNK(entry.st_mode)) {
        ::unlink(name.constData()); // a link goes as a link; no writer makes one of that name
        return;
    }
    if (!S_ISREG(entry.st_mode) || ::time(nullptr) - entry.st_mtime < kAbandonedAfterSeconds)
        return;
    const int descriptor = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return;
    struct stat opened {};
    if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0 && ::fstat(descriptor, &opened) == 0
        && ::lstat(name.constData(), &entry) == 0 && opened.st_dev == entry.st_dev && opened.st_ino == entry.st_ino)
        ::unlink(name.constData());
    ::close(descriptor);
}

#endif

} // namespace

QString systemErrorText(int errorNumber)
{
    return QString::fromStdString(std::generic_category().message(errorNumber));
}

std::recursive_mutex &runFileMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

RunFileStep::RunFileStep()
{
    runFileMutex().lock();
}

RunFileStep::~RunFileStep()
{
    runFileMutex().unlock();
}

void holdRunFileStepsForGood()
{
    runFileMutex().lock();
}

RenameStatus renameReplacing(const QString &from, const QString &to)
{
    const RunFileStep step;
    return renameOver(from, to);
}

RenameStatus renameNoReplace(const QString &from, const QString &to)
{
    const RunFileStep step;
    return renameNew(from, to);
}

AtomicFile::AtomicFile(const QString &finalPath)
    : m_finalPath(finalPath)
{
}

AtomicFile::~AtomicFile()
{
    discard();
}

Status AtomicFile::fail(const QString &reason)
{
    m_error = reason;
    discard();
    return Status::failure(reason);
}

Status AtomicFile::open(QIODevice::OpenMode mode)
{
    discard();
    const QFileInfo final(m_finalPath);
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(fsPath(m_finalPath), ec)))
        return fail(QStringLiteral("a folder of that name is in the way"));
    // A name taken meanwhile by someone else is simply passed over.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString candidate = freshNameBeside(final);
        const RunFileStep step; // made and noted as one step
        const int descriptor = createExclusive(candidate);
        if (descriptor < 0) {
            if (errno == EEXIST)
                continue;
            return fail(systemErrorText(errno));
        }
        m_temporaryPath = candidate;
        noteOwnFresh(candidate, true);
        m_file.setFileName(candidate);
        if (!m_file.open(descriptor, mode, QFileDevice::AutoCloseHandle))
            return fail(m_file.errorString());
        return {};
    }
    return fail(QStringLiteral("no fresh file name could be found in %1").arg(QDir::toNativeSeparators(final.absolutePath())));
}

Status AtomicFile::write(const QByteArray &bytes)
{
    if (const Status opened = open(); !opened)
        return opened;
    if (const Status written = writeWhole(m_file, bytes); !written)
        return fail(written.reason());
    return commit();
}

// A failure before this one (an open that failed) is the reason for a file that is not open.
Status AtomicFile::writeOut()
{
    if (m_temporaryPath.isEmpty())
        return fail(m_error.isEmpty() ? QStringLiteral("the file was not opened") : m_error);
    if (!m_file.isOpen())
        return {}; // written out by an earlier try
    // A write that failed after being buffered shows only here, at the flush.
    if (!flushWhole(m_file) || m_file.error() != QFileDevice::NoError)
        return fail(m_file.errorString());
    if (m_durable && syncToDisk(m_file.handle()) != 0)
        return fail(systemErrorText(errno));
    m_file.close();
    return {};
}

RenameStatus AtomicFile::commitNew(const QString &path)
{
    if (const Status written = writeOut(); !written)
        return written;
    const RenameStatus renamed = renameNoReplace(m_temporaryPath, path);
    if (renamed.taken)
        return renamed; // kept for another name
    if (!renamed)
        return fail(renamed.reason());
    noteOwnFresh(m_temporaryPath, false); // a process that ends meanwhile finds it gone: not its to remove
    m_temporaryPath.clear();
    if (m_durable)
        syncFolder(QFileInfo(path).absolutePath());
    return {};
}

Status AtomicFile::commit()
{
    if (m_temporaryPath.isEmpty() || !m_file.isOpen())
        return fail(m_error.isEmpty() ? QStringLiteral("the file was not opened") : m_error);
    if (const Status written = writeOut(); !written)
        return written;

    std::error_code ec;
    const fs::file_status old = fs::symlink_status(fsPath(m_finalPath), ec);
    if (fs::is_regular_file(old))
        fs::permissions(fsPath(m_temporaryPath), old.permissions(), fs::perm_options::replace, ec);

    if (const Status renamed = renameReplacing(m_temporaryPath, m_finalPath); !renamed)
        return fail(renamed.reason());
    noteOwnFresh(m_temporaryPath, false);
    m_temporaryPath.clear();
    if (m_durable)
        syncFolder(QFileInfo(m_finalPath).absolutePath());
    return {};
}

void AtomicFile::discard()
{
    if (m_file.isOpen())
        m_file.close();
    if (!m_temporaryPath.isEmpty()) {
        QFile::remove(m_temporaryPath);
        noteOwnFresh(m_temporaryPath, false);
        m_temporaryPath.clear();
    }
}

RenameStatus createNewFile(QFile &file, const QString &path, QIODevice::OpenMode mode)
{
    const RunFileStep step;
    const int descriptor = createExclusive(path);
    if (descriptor < 0) {
        const int error = errno;
        return renameFailure(systemErrorText(error), error == EEXIST, false);
    }
    if (!file.open(descriptor, mode, QFileDevice::AutoCloseHandle)) {
        const QString reason = file.errorString();
#ifdef Q_OS_WIN
        ::_close(descriptor);
#else
        ::close(descriptor);
#endif
        QFile::remove(path);
        return Status::failure(reason);
    }
    return {};
}

Status writeWhole(QFileDevice &file, const char *data, qint64 size)
{
    bool retried = false;
    while (size > 0) {
        const qint64 written = file.write(data, size);
        if (written > 0) {
            data += written;
            size -= written;
            retried = false;
            continue;
        }
        // A write that stopped part way gives no reason; trying the rest again gives the system's.
        if (retried || !flushWhole(file))
            return Status::failure(file.errorString());
        retried = true;
    }
    return {};
}

Status flushWhole(QFileDevice &file)
{
    qint64 left = file.bytesToWrite();
    while (!file.flush()) {
        const qint64 now = file.bytesToWrite();
        if (now == 0 || now >= left)
            return Status::failure(file.errorString()); // no progress: the reason is the system's now
        left = now;
    }
    return {};
}

void removeAbandonedFreshFiles(const QString &folder, const QString &finalSuffix)
{
    const QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (isFreshNameFor(entry.fileName(), finalSuffix))
            removeIfAbandoned(dir.filePath(entry.fileName()), entry);
    }
}

QStringList removeOwnFreshFiles()
{
    const RunFileStep step; // a writer that commits meanwhile waits for it
    QStringList left;
    for (const QString &path : std::as_const(g_ownFresh)) {
        if (!QFile::remove(path) && QFileInfo(path).exists())
            left << path;
    }
    g_ownFresh.clear();
    return left;
}
