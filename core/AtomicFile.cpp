#include "core/AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <cstdio> // renameat2 (glibc 2.28 and later)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

fs::path fsPath(const QString &path)
{
    return fs::path(path.toStdU16String());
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

bool renameOver(const QString &from, const QString &to, QString *reason, bool *crossDevice)
{
    const QString fromNative = QDir::toNativeSeparators(from);
    const QString toNative = QDir::toNativeSeparators(to);
    if (MoveFileExW(reinterpret_cast<const wchar_t *>(fromNative.utf16()),
                    reinterpret_cast<const wchar_t *>(toNative.utf16()),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    const DWORD error = GetLastError();
    *crossDevice = error == ERROR_NOT_SAME_DEVICE;
    *reason = QString::fromStdString(std::system_category().message(int(error)));
    return false;
}

// Without MOVEFILE_REPLACE_EXISTING the move fails when anything stands at the target.
bool renameNew(const QString &from, const QString &to, QString *reason, bool *taken, bool *crossDevice)
{
    const QString fromNative = QDir::toNativeSeparators(from);
    const QString toNative = QDir::toNativeSeparators(to);
    if (MoveFileExW(reinterpret_cast<const wchar_t *>(fromNative.utf16()),
                    reinterpret_cast<const wchar_t *>(toNative.utf16()), MOVEFILE_WRITE_THROUGH))
        return true;
    const DWORD error = GetLastError();
    *taken = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
    *crossDevice = error == ERROR_NOT_SAME_DEVICE;
    *reason = QString::fromStdString(std::system_category().message(int(error)));
    return false;
}

#else

int createExclusive(const QString &path)
{
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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

bool renameOver(const QString &from, const QString &to, QString *reason, bool *crossDevice)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    *crossDevice = errno == EXDEV;
    *reason = systemErrorText(errno);
    return false;
}

bool renameNew(const QString &from, const QString &to, QString *reason, bool *taken, bool *crossDevice)
{
    const QByteArray fromName = QFile::encodeName(from);
    const QByteArray toName = QFile::encodeName(to);
#if defined(Q_OS_LINUX) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, fromName.constData(), AT_FDCWD, toName.constData(), RENAME_NOREPLACE) == 0)
        return true;
    // A file system without the flag says EINVAL; a link then does the same.
    if (errno != EINVAL && errno != ENOSYS) {
        *taken = errno == EEXIST;
        *crossDevice = errno == EXDEV;
        *reason = systemErrorText(errno);
        return false;
    }
#endif
    // link() fails when anything stands at the target; the old name goes once the new one is there.
    if (::link(fromName.constData(), toName.constData()) != 0) {
        *taken = errno == EEXIST;
        *crossDevice = errno == EXDEV;
        *reason = systemErrorText(errno);
        return false;
    }
    ::unlink(fromName.constData()); // a second name left behind holds nothing that is not delivered
    return true;
}

#endif

// ".plates.pdf.3f9a01c2.part" beside "plates.pdf".
QString freshNameBeside(const QFileInfo &final)
{
    const QString suffix = QString::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, QLatin1Char('0'));
    return final.dir().filePath(QLatin1Char('.') + final.fileName() + QLatin1Char('.') + suffix
                                + QStringLiteral(".part"));
}

} // namespace

QString systemErrorText(int errorNumber)
{
    return QString::fromStdString(std::generic_category().message(errorNumber));
}

bool renameReplacing(const QString &from, const QString &to, QString *reason, bool *crossDevice)
{
    QString why;
    bool cross = false;
    const bool renamed = renameOver(from, to, &why, &cross);
    if (reason)
        *reason = why;
    if (crossDevice)
        *crossDevice = cross;
    return renamed;
}

bool renameNoReplace(const QString &from, const QString &to, QString *reason, bool *taken, bool *crossDevice)
{
    QString why;
    bool there = false;
    bool cross = false;
    const bool renamed = renameNew(from, to, &why, &there, &cross);
    if (reason)
        *reason = why;
    if (taken)
        *taken = there;
    if (crossDevice)
        *crossDevice = cross;
    return renamed;
}

AtomicFile::AtomicFile(const QString &finalPath)
    : m_finalPath(finalPath)
{
}

AtomicFile::~AtomicFile()
{
    discard();
}

bool AtomicFile::fail(const QString &reason)
{
    m_error = reason;
    discard();
    return false;
}

bool AtomicFile::open(QIODevice::OpenMode mode)
{
    discard();
    const QFileInfo final(m_finalPath);
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(fsPath(m_finalPath), ec)))
        return fail(QStringLiteral("a folder of that name is in the way"));
    // A name taken meanwhile by someone else is simply passed over.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString candidate = freshNameBeside(final);
        const int descriptor = createExclusive(candidate);
        if (descriptor < 0) {
            if (errno == EEXIST)
                continue;
            m_error = systemErrorText(errno);
            return false;
        }
        m_temporaryPath = candidate;
        m_file.setFileName(candidate);
        if (!m_file.open(descriptor, mode, QFileDevice::AutoCloseHandle))
            return fail(m_file.errorString());
        return true;
    }
    m_error = QStringLiteral("no fresh file name could be found in %1").arg(QDir::toNativeSeparators(final.absolutePath()));
    return false;
}

bool AtomicFile::writeOut()
{
    if (m_temporaryPath.isEmpty())
        return fail(m_error.isEmpty() ? QStringLiteral("the file was not opened") : m_error);
    if (!m_file.isOpen())
        return true; // written out by an earlier try
    // A write that failed after being buffered shows only here, at the flush.
    if (!m_file.flush() || m_file.error() != QFileDevice::NoError)
        return fail(m_file.errorString());
    if (syncToDisk(m_file.handle()) != 0)
        return fail(systemErrorText(errno));
    m_file.close();
    return true;
}

bool AtomicFile::commitNew(const QString &path, bool *taken)
{
    *taken = false;
    if (!writeOut())
        return false;
    QString reason;
    if (!renameNoReplace(m_temporaryPath, path, &reason, taken)) {
        if (*taken)
            return false; // kept for another name
        return fail(reason);
    }
    m_temporaryPath.clear();
    syncFolder(QFileInfo(path).absolutePath());
    return true;
}

bool AtomicFile::commit()
{
    if (m_temporaryPath.isEmpty() || !m_file.isOpen())
        return fail(m_error.isEmpty() ? QStringLiteral("the file was not opened") : m_error);
    if (!writeOut())
        return false;

    std::error_code ec;
    const fs::file_status old = fs::symlink_status(fsPath(m_finalPath), ec);
    if (fs::is_regular_file(old))
        fs::permissions(fsPath(m_temporaryPath), old.permissions(), fs::perm_options::replace, ec);

    QString reason;
    if (!renameReplacing(m_temporaryPath, m_finalPath, &reason))
        return fail(reason);
    m_temporaryPath.clear();
    syncFolder(QFileInfo(m_finalPath).absolutePath());
    return true;
}

void AtomicFile::discard()
{
    if (m_file.isOpen())
        m_file.close();
    if (!m_temporaryPath.isEmpty()) {
        QFile::remove(m_temporaryPath);
        m_temporaryPath.clear();
    }
}
