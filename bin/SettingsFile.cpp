#include "bin/SettingsFile.h"

#include "core/AtomicFile.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <filesystem>
#include <system_error>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace SettingsFile {

namespace {

namespace fs = std::filesystem;

// More links than this in a row are taken for a loop, as the system itself does.
constexpr int kMaxLinks = 40;

fs::path fsPath(const QString &path)
{
    return fs::path(path.toStdU16String());
}

// Not normalised: "link/../x" is where the system finds it, which need not be "x".
QString qPath(const fs::path &path)
{
    return QString::fromStdU16String(path.u16string());
}

QString shown(const QString &path)
{
    return QStringLiteral("\"") + QDir::toNativeSeparators(path) + QStringLiteral("\"");
}

QString tooLarge(qint64 size, qint64 maxBytes)
{
    return QStringLiteral("it has %1 bytes, more than the %2 a settings file may have").arg(size).arg(maxBytes);
}

#ifndef Q_OS_WIN

// Opens without waiting: a pipe put at the name must not hang the program.
int openForReading(const QString &path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

QString userName(uid_t uid)
{
    const passwd *entry = ::getpwuid(uid);
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(uid);
}

QString groupName(gid_t gid)
{
    const group *entry = ::getgrgid(gid);
    return entry ? QString::fromLocal8Bit(entry->gr_name) : QString::number(gid);
}

// Gives the fresh file the owner and group of the file it replaces; a file written by another
// user would otherwise take this process's, and its owner could lose it.
Status keepOwner(const QString &path, int descriptor)
{
    struct stat old {};
    struct stat fresh {};
    if (::stat(QFile::encodeName(path).constData(), &old) != 0 || !S_ISREG(old.st_mode))
        return {}; // nothing to replace
    if (::fstat(descriptor, &fresh) != 0)
        return Status::failure(systemErrorText(errno));
    if (fresh.st_uid == old.st_uid && fresh.st_gid == old.st_gid)
        return {};
    if (::fchown(descriptor, old.st_uid, old.st_gid) == 0)
        return {};
    const int error = errno;
    return Status::failure(QStringLiteral("it belongs to %1:%2, and a file written by %3 cannot be given that owner (%4)")
                               .arg(userName(old.st_uid), groupName(old.st_gid), userName(::geteuid()),
                                    systemErrorText(error)));
}

#else

Status keepOwner(const QString &, int)
{
    return {}; // a replaced file's owner and access rights pass to the new one by the system
}

#endif

} // namespace

Result<QString> followLinks(const QString &name)
{
    fs::path path = fsPath(name);
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(path, ec);
        if (!fs::is_symlink(status)) {
            if (hops > 0 && status.type() == fs::file_type::not_found)
                return Status::failure(QStringLiteral("it is a symbolic link to %1, which does not exist")
                                           .arg(shown(qPath(path.lexically_normal()))));
            return hops == 0 ? name : qPath(path);
        }
        const fs::path target = fs::read_symlink(path, ec);
        if (ec)
            return Status::failure(
                QStringLiteral("its symbolic link cannot be read (%1)").arg(QString::fromStdString(ec.message())));
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return Status::failure(QStringLiteral("its symbolic links form a loop"));
}

Result<Contents> read(const QString &name, qint64 maxBytes)
{
    const Result<QString> followed = followLinks(name);
    if (!followed)
        return followed.status();
    const QString &path = followed.value();
    std::error_code ec;
    const fs::file_status status = fs::status(fsPath(path), ec);
    Contents contents;
    contents.path = path;
    if (status.type() == fs::file_type::not_found)
        return contents;
    if (ec)
        return Status::failure(QStringLiteral("it cannot be reached (%1)").arg(QString::fromStdString(ec.message())));
    if (fs::is_directory(status))
        return Status::failure(QStringLiteral("it is a folder"));
    if (!fs::is_regular_file(status))
        return Status::failure(QStringLiteral("it is not a regular file (a pipe, a device or a socket)"));
    const std::uintmax_t size = fs::file_size(fsPath(path), ec);
    if (!ec && size > std::uintmax_t(maxBytes))
        return Status::failure(tooLarge(qint64(size), maxBytes));

    QFile file;
#ifndef Q_OS_WIN
    const int descriptor = openForReading(path);
    struct stat opened {};
    if (descriptor < 0)
        return Status::failure(QStringLiteral("it cannot be opened (%1)").arg(systemErrorText(errno)));
    if (::fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(descriptor);
        return Status::failure(QStringLiteral("it is not a regular file (a pipe, a device or a socket)"));
    }
    const bool isOpen = file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
#else
    file.setFileName(path);
    const bool isOpen = file.open(QIODevice::ReadOnly);
#endif
    if (!isOpen)
        return Status::failure(QStringLiteral("it cannot be opened (%1)").arg(file.errorString()));
    // No more than the limit, should the file have grown since.
    contents.bytes = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return Status::failure(QStringLiteral("it cannot be read (%1)").arg(file.errorString()));
    if (contents.bytes.size() > maxBytes)
        return Status::failure(tooLarge(contents.bytes.size(), maxBytes));
    contents.exists = true;
    return contents;
}

Status replace(const QString &path, const QByteArray &bytes)
{
    AtomicFile file(path);
    if (const Status opened = file.open(QIODevice::WriteOnly); !opened)
        return opened;
    if (const Status owned = keepOwner(path, file.file().handle()); !owned)
        return owned; // the fresh file goes with `file`
    if (const Status written = writeWhole(file.file(), bytes); !written)
        return written;
    return file.commit();
}

} // namespace SettingsFile
