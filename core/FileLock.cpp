#include "core/FileLock.h"

#include "core/AtomicFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <utility>

#ifdef Q_OS_WIN
#include <windows.h>

#include <string>
#include <system_error>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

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

#ifdef Q_OS_WIN
// Not compiled on the Linux build machines; written against the Win32 documentation.

namespace {

// The byte that is locked: far beyond any data, so that the process id at the start of the file
// can be read by others while the lock is held (a lock of LockFileEx keeps other handles from
// reading the bytes it covers).
constexpr DWORD kLockedByteHigh = 0x40000000; // offset 2^62

QString windowsErrorText(DWORD error)
{
    return QString::fromStdString(std::system_category().message(int(error)));
}

HANDLE openLockFile(const std::wstring &path, DWORD access)
{
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself instead of what it points to; it is then
    // refused below.
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

} // namespace

LockStatus FileLock::tryTake(const QString &path)
{
    release();
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    DWORD access = GENERIC_READ | GENERIC_WRITE;
    HANDLE handle = openLockFile(native, access);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) {
        access = GENERIC_READ; // another user's file: locked without writing the process id
        handle = openLockFile(native, access);
    }
    if (handle == INVALID_HANDLE_VALUE)
        return Status::failure(windowsErrorText(GetLastError()));
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info)
        || (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        CloseHandle(handle);
        return Status::failure(QStringLiteral("it is not a plain file (a link is never followed here)"));
    }
    OVERLAPPED at{};
    at.OffsetHigh = kLockedByteHigh;
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const DWORD error = GetLastError();
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
            char bytes[kProcessIdBytes];
            DWORD read = 0;
            OVERLAPPED start{};
            const qint64 holder = ReadFile(handle, bytes, sizeof bytes, &read, &start)
                                      ? processIdIn(QByteArray(bytes, int(read)))
                                      : 0;
            CloseHandle(handle);
            return LockStatus::busy(holder);
        }
        CloseHandle(handle);
        return Status::failure(windowsErrorText(error));
    }
    m_handle = reinterpret_cast<std::intptr_t>(handle);
    if (access & GENERIC_WRITE) {
        const QByteArray id = processIdText();
        DWORD written = 0;
        if (SetFilePointer(handle, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER && SetEndOfFile(handle))
            WriteFile(handle, id.constData(), DWORD(id.size()), &written, nullptr);
    }
    return {};
}

bool FileLock::isAt(const QString &path) const
{
    if (m_handle == kNoHandle)
        return false;
    BY_HANDLE_FILE_INFORMATION held{};
    if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(m_handle), &held))
        return false;
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    HANDLE there = CreateFileW(native.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (there == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION found{};
    const bool same = GetFileInformationByHandle(there, &found) && found.dwVolumeSerialNumber == held.dwVolumeSerialNumber
                      && found.nFileIndexHigh == held.nFileIndexHigh && found.nFileIndexLow == held.nFileIndexLow;
    CloseHandle(there);
    return same;
}

void FileLock::release()
{
    if (m_handle == kNoHandle)
        return;
    HANDLE handle = reinterpret_cast<HANDLE>(m_handle);
    OVERLAPPED at{};
    at.OffsetHigh = kLockedByteHigh;
    UnlockFileEx(handle, 0, 1, 0, &at);
    CloseHandle(handle);
    m_handle = kNoHandle;
}

#else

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

#endif
