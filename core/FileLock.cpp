#include "core/FileLock.h"

#include "core/AtomicFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The holder's process id as it stands in the file: decimal digits, then a line end.
QByteArray processIdText()
{
    return QByteArray::number(QCoreApplication::applicationPid()) + '\n';
}

qint64 processIdIn(const QByteArray &bytes)
{
    // The first line: a shorter id written over a longer one stands before the rest is cut off.
    const qsizetype end = bytes.indexOf('\n');
    bool ok = false;
    const qint64 id = (end < 0 ? bytes : bytes.left(end)).trimmed().toLongLong(&ok);
    return ok && id > 0 ? id : 0;
}

constexpr int kProcessIdBytes = 32;
// How often a waiter reads a lock file that is still empty, a millisecond apart.
constexpr int kHolderLooks = 5;

} // namespace

LockStatus LockStatus::busy(qint64 holder)
{
    LockStatus status(Status::failure(holder > 0 ? QStringLiteral("it is locked by process %1").arg(holder)
                                                 : QStringLiteral("it is locked by another process")));
    status.heldElsewhere = true;
    status.holder = holder;
    return status;
}

FileLock::~FileLock()
{
    release();
}

FileLock::FileLock(FileLock &&other) noexcept
    : m_handle(std::exchange(other.m_handle, kNoHandle))
{
}

FileLock &FileLock::operator=(FileLock &&other) noexcept
{
    if (this != &other) {
        release();
        m_handle = std::exchange(other.m_handle, kNoHandle);
    }
    return *this;
}


namespace {

// Attempts at taking a lock whose file keeps being replaced under it before it gives up.
constexpr int kTakeAttempts = 16;

// Whether the open descriptor and the name at path are one file, a link at path not followed.
bool sameFileAt(int descriptor, const QByteArray &path)
{
    struct stat opened {};
    struct stat named {};
    return ::fstat(descriptor, &opened) == 0 && ::lstat(path.constData(), &named) == 0
           && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

} // namespace

LockStatus FileLock::tryTake(const QString &path)
{
    release();
    const QByteArray name = QFile::encodeName(path);
    for (int attempt = 0; attempt < kTakeAttempts; ++attempt) {
        if (LockStatus taken = takeOnce(name); !taken)
            return taken;
        if (sameFileAt(int(m_handle), name))
            return {};
        release(); // removed or replaced before it was locked: the lock keeps nobody out
    }
    return Status::failure(QStringLiteral("it was removed or replaced each time it was locked"));
}

LockStatus FileLock::takeOnce(const QByteArray &name)
{
    // O_NONBLOCK: a named pipe in its place is opened at once (and refused) instead of waiting
    // for a writer.
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    bool writable = true;
    int descriptor = ::open(name.constData(), O_RDWR | O_CREAT | kFlags, 0666);
    const int writeError = errno;
    if (descriptor < 0 && (errno == EACCES || errno == EROFS)) {
        writable = false; // another user's file: locked without writing the process id
        descriptor = ::open(name.constData(), O_RDONLY | kFlags);
    }
    if (descriptor < 0) {
        // No file to read either: why it could not be made is the reason (a read-only folder).
        const int error = !writable && errno == ENOENT ? writeError : errno;
        return Status::failure(error == ELOOP ? QStringLiteral("it is a symbolic link, which is never followed here")
                                              : systemErrorText(error));
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return Status::failure(QStringLiteral("it is not a plain file"));
    }
    int locked;
    while ((locked = ::flock(descriptor, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
        const int error = errno;
        qint64 holder = 0;
        // A holder that has only just made the file writes its process id a moment later.
        for (int look = 0; error == EWOULDBLOCK && holder == 0 && look < kHolderLooks; ++look) {
            if (look > 0)
                ::usleep(1000);
            char bytes[kProcessIdBytes];
            const ssize_t read = ::pread(descriptor, bytes, sizeof bytes, 0);
            if (read > 0)
                holder = processIdIn(QByteArray(bytes, int(read)));
        }
        ::close(descriptor);
        return error == EWOULDBLOCK ? LockStatus::busy(holder) : LockStatus(Status::failure(systemErrorText(error)));
    }
    m_handle = descriptor;
    // The process id is a courtesy to whoever waits; a file that will not take it is still locked.
    // Written over the old id and then cut to length, so that the file is never seen empty.
    if (writable) {
        const QByteArray id = processIdText();
        if (::pwrite(descriptor, id.constData(), size_t(id.size()), 0) == id.size()) {
            if (::ftruncate(descriptor, id.size()) != 0) {
            }
        }
    }
    return {};
}

bool FileLock::isAt(const QString &path) const
{
    return m_handle != kNoHandle && sameFileAt(int(m_handle), QFile::encodeName(path));
}

void FileLock::release()
{
    if (m_handle == kNoHandle)
        return;
    const int descriptor = int(m_handle);
    // Unlocked explicitly: a child forked meanwhile may share the open file description until it
    // executes its program, and would otherwise keep the lock that long.
    ::flock(descriptor, LOCK_UN);
    ::close(descriptor);
    m_handle = kNoHandle;
}

