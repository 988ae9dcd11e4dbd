#pragma once

#include <QByteArray>
#include <QString>

// The settings file on the disk: found through any symbolic links at its name, read whole or
// found unreadable, and replaced in one step by a file with the same owner and permissions.
namespace SettingsFile {

// What stands at the settings file's name.
struct Contents {
    enum class State { Missing, Read, Unreadable };

    State state = State::Missing;
    QString path;     // the file itself, links followed (the name when nothing stands there)
    QByteArray bytes; // Read: the whole file
    QString reason;   // Unreadable: why, as a clause ("it is a folder")
};

// The file that name leads to through symbolic links, relative links taken from the folder of
// the link. Empty, with reason set, for a link to nothing or a loop of links.
QString followLinks(const QString &name, QString *reason);

// Reads the file at name, links followed; a file larger than maxBytes is not read.
Contents read(const QString &name, qint64 maxBytes);

// Replaces the file at path (no link; see followLinks) by bytes atomically, keeping the owner,
// group and permissions of the file it replaces. False with reason set when that cannot be
// done; the old file is then left as it was and no temporary file remains.
bool replace(const QString &path, const QByteArray &bytes, QString *reason);

} // namespace SettingsFile
