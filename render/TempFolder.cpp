#include "render/TempFolder.h"

#include <QDir>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

[[noreturn]] void folderError(const char *what, const QString &path, const std::string &reason)
{
    throw std::runtime_error(std::string(what) + " \"" + path.toStdString() + "\": " + reason);
}

fs::path fsPath(const QString &path)
{
    return fs::path(path.toStdU16String());
}

// The entry at path itself, a link not followed. Throws for a link, whatever it points to.
fs::file_type entryType(const char *what, const QString &path)
{
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(fsPath(path), ec);
    if (ec && status.type() != fs::file_type::not_found)
        folderError(what, path, ec.message());
    if (status.type() == fs::file_type::symlink)
        folderError(what, path, "it is a symbolic link, which is never followed here; nothing was removed");
    return status.type();
}

// Removes the real folder at path with everything in it. remove_all does not follow links: a
// link inside the folder goes, its target stays.
void removeTree(const char *what, const QString &path)
{
    std::error_code ec;
    fs::remove_all(fsPath(path), ec);
    if (ec)
        folderError(what, path, ec.message());
}

} // namespace

QString tmp_path()
{
    return QStringLiteral(".") + QDir::separator() + QStringLiteral("tmp");
}

void Mkdir(const QString &path)
{
    const char *what = "Cannot make the folder";
    switch (entryType(what, path)) {
    case fs::file_type::not_found:
        break;
    case fs::file_type::directory:
        removeTree(what, path);
        break;
    case fs::file_type::regular:
        folderError(what, path, "a file of that name is in the way");
    default:
        folderError(what, path, "something that is not a folder is in the way");
    }
    std::error_code ec;
    fs::create_directories(fsPath(path), ec);
    if (ec)
        folderError(what, path, ec.message());
    // Something put in its place between the removal and the creation is not written into.
    if (entryType(what, path) != fs::file_type::directory)
        folderError(what, path, "it vanished while it was made");
}

void Rmdir(const QString &path)
{
    const char *what = "Cannot remove the folder";
    // Anything else than a folder is left alone: there is nothing behind it to reach.
    if (entryType(what, path) == fs::file_type::directory)
        removeTree(what, path);
}

void removeTemporaryFolder()
{
    try {
        Rmdir(tmp_path());
    } catch (const std::exception &) {
        // A link in its place, or a folder that will not go: left as it is.
    }
}
