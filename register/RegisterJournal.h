#pragma once

#include "core/Result.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>

// The records that the register could not take (locked past its timeout, read-only, full,
// unreachable, damaged), kept in a file beside it, one JSON object a line, until the next opening
// of the register writes them there.
//
// The file is never appended to in place: each entry rewrites it whole under a fresh name and
// renames it over the old one (core/AtomicFile), so a crash or a full disk leaves the old journal
// or the new one, never a torn line, and a damaged line can only come from outside. The journal
// stays small (it holds only what waits for the register), so rewriting costs little. Writers and
// the replay take the lock file beside it (path + ".lock") for their length, so two processes
// never lose each other's entries.
class RegisterJournal {
public:
    explicit RegisterJournal(QString path);

    const QString &path() const { return m_path; }
    bool exists() const;

    // Adds entry as the last line.
    Status append(const QJsonObject &entry);

    // Hands the entries, in the order they were added, to apply; once apply succeeds the
    // journal is removed, all under the lock, so each entry is applied once. Nothing happens
    // when there is no journal. Failed (the journal kept) when it cannot be read, a line is not a
    // JSON object, or apply fails.
    Status replay(const std::function<Status(const QList<QJsonObject> &entries)> &apply);

private:
    QString m_path;
};
