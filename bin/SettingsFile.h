#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QString>

// The settings file on the disk: found through any symbolic links at its name, read whole or
// found unreadable, and replaced in one step by a file with the same owner and permissions.
namespace SettingsFile {

// What stands at the settings file's name.
struct Contents {
    QString path;        // the file itself, links followed (the name when nothing stands there)
    bool exists = false; // false: nothing stands there
    QByteArray bytes;    // the whole file
};

// The file that name leads to through symbolic links, relative links taken from the folder of
// the link. Failed, with the reason as a clause, for a link to nothing or a loop of links.
Result<QString> followLinks(const QString &name);

// Reads the file at name, links followed; a file larger than maxBytes is not read. Failed when
// something stands there that cannot be read, with the reason as a clause ("it is a folder").
Result<Contents> read(const QString &name, qint64 maxBytes);

// Replaces the file at path (no link; see followLinks) by bytes atomically, keeping the owner,
// group and permissions of the file it replaces. Failed when that cannot be done; the old file
// is then left as it was and no temporary file remains.
Status replace(const QString &path, const QByteArray &bytes);

} // namespace SettingsFile
