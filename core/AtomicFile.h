#pragma once

#include "core/Result.h"

#include <QFile>
#include <QString>
#include <QStringList>

#include <utility>

// A rename or an exclusive creation that did not happen, and whether its caller can go on
// another way: taken when something already stood at the target name (try another name),
// crossDevice when the two names lie on different file systems (only a copy brings it over).
struct [[nodiscard]] RenameStatus : Status {
    RenameStatus() = default;
    RenameStatus(Status status, bool taken = false, bool crossDevice = false)
        : Status(std::move(status))
        , taken(taken)
        , crossDevice(crossDevice)
    {
    }

    bool taken = false;
    bool crossDevice = false;
};

// A file written under a fresh name beside its final path and renamed over that path only once
// every byte of it is on the disk. Whoever opens the final path meanwhile, and whatever happens
// to this process, finds either the old file or the complete new one, never a part. The fresh
// file is created exclusively, so neither an existing file nor a symbolic link is ever opened
// for writing; a link standing at the final path is replaced by the new file, its target left
// untouched. A new file has the permissions the umask leaves of 0666; a file that the new one
// replaces passes its permissions on to it instead.
//
// The fresh file, ".plates.pdf.3f9a01c2.part" beside "plates.pdf" (its name shortened where the
// final name is so long that it would not fit the file system's limit), is locked while it is
// written, so that removeAbandonedFreshFiles() can tell the fresh files of killed writers from
// those of live ones.
//
//     AtomicFile out(path);
//     if (const Status written = out.write(bytes); !written)
//         report(written.reason());
class AtomicFile {
public:
    explicit AtomicFile(const QString &finalPath);
    ~AtomicFile(); // removes the fresh file unless it was committed
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    // Creates the fresh file and opens it for writing in mode (WriteOnly, optionally with Text
    // for the platform's line ends). Fails when it cannot be created or a folder stands at the
    // final path.
    Status open(QIODevice::OpenMode mode = QIODevice::WriteOnly);

    // open(), all of bytes written and commit(), in one; the reason of the step that failed.
    Status write(const QByteArray &bytes);

    // The fresh file, open for writing after open() succeeded.
    QFile &file() { return m_file; }

    // Writes out what is buffered, makes the disk hold it, and renames the fresh file over the
    // final path. On any failure the fresh file is removed and the final path left as it was.
    Status commit();

    // As commit(), but the file takes the name path (in the folder of the final path) only when
    // nothing stands there, a file that appeared there meanwhile included; nothing is ever
    // replaced. Failed and taken when something stands there: the fresh file then stays,
    // complete and on the disk, for another try under another name. Other failures remove it.
    RenameStatus commitNew(const QString &path);

    // Removes the fresh file; the final path is left as it was.
    void discard();

    // A working file that is removed again soon (the symbol file) need not be on the disk before
    // it takes its name: commit() then skips pushing its data to the disk. On by default.
    void setDurable(bool durable) { m_durable = durable; }

    // The name of the fresh file while one exists (for tests and messages).
    QString temporaryPath() const { return m_temporaryPath; }

private:
    Status fail(const QString &reason);
    // Writes out what is buffered, makes the disk hold it and closes the fresh file (once).
    Status writeOut();

    QString m_finalPath;
    QString m_temporaryPath;
    QString m_error; // the last failure's reason, given again by a commit that follows it
    QFile m_file;
    bool m_durable = true;
};

// Creates the file path exclusively (never opening an existing file or following a link), with
// the permissions the umask leaves of 0666, and opens file on it in mode. Failed with the system's
// reason, and taken when something already stood at path. Opened on a descriptor, file does not
// know its name: keep path.
RenameStatus createNewFile(QFile &file, const QString &path, QIODevice::OpenMode mode);

// Writes all of data to file, going on after a write that stopped part way (a disk that fills up
// takes what fits first), so that a failure has the system's reason ("No space left on device")
// rather than none.
Status writeWhole(QFileDevice &file, const char *data, qint64 size);
inline Status writeWhole(QFileDevice &file, const QByteArray &bytes)
{
    return writeWhole(file, bytes.constData(), bytes.size());
}

// Writes out what file buffers, in the same way.
Status flushWhole(QFileDevice &file);

// Removes from folder the fresh files of AtomicFile that writers killed part way left behind,
// for final names that end in finalSuffix (".pdf"): names of exactly that hidden form only;
// regular files that no writer holds locked and that have not changed for an hour, or links.
// The fresh file of a live writer, in this process or another, is never touched. Never throws:
// what cannot go stays.
void removeAbandonedFreshFiles(const QString &folder, const QString &finalSuffix);

// Removes the fresh files that the AtomicFile objects of this process hold at this moment, in any
// folder: for a process that is about to end at once, without running their destructors. The
// paths that could not be removed.
QStringList removeOwnFreshFiles();

// One step that makes or names a file of a run (an exclusive creation, a rename, a link) takes
// this lock for its length (AtomicFile, createNewFile and the renames below take it themselves).
// A process that is about to end at once takes it for good before it removes what its run made
// (holdRunFileStepsForGood): no file of the run appears after that removal, and no rename is cut
// in two. Several may nest on one thread.
class RunFileStep {
public:
    RunFileStep();
    ~RunFileStep();
    RunFileStep(const RunFileStep &) = delete;
    RunFileStep &operator=(const RunFileStep &) = delete;
};
void holdRunFileStepsForGood();

// Renames from over to, replacing a file or a link at to in one step. Failed with the system's
// reason otherwise, and crossDevice when the two lie on different file systems.
RenameStatus renameReplacing(const QString &from, const QString &to);

// Renames from to to only when nothing (no file, folder or link) stands at to, in one step: what
// appears there meanwhile is never replaced. Failed with the system's reason otherwise, taken
// when something stood at to, crossDevice when the two lie on different file systems.
RenameStatus renameNoReplace(const QString &from, const QString &to);

// The system's text for an error number of the C library ("No space left on device").
QString systemErrorText(int errorNumber);
