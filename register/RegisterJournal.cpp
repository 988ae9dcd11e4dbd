/*
 * Stores entries that wait for the register, one JSON object a line, and hands them back in order.
 * Both append and replay take the lock first and then read the whole file; append writes it anew
 * with one line more, while replay parses all lines before applying any and removes the file last.
 */
#include "RegisterJournal.h"

#include "core/AtomicFile.h"
#include "core/FileLock.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThread>

#include <utility>

namespace {

constexpr int kLockTries = 200; // 10 s in steps of 50 ms: a journal step takes milliseconds

// Only a lock held by someone else is worth waiting for; any other error ends the loop on the
// first try.
Result<FileLock> takeLock(const QString &journal)
{
    const QString path = journal + QStringLiteral(".lock");
    for (int i = 0;; ++i) {
        FileLock lock;
        const LockStatus taken = lock.tryTake(path);
        if (taken.ok())
            return lock;
        if (!taken.heldElsewhere || i == kLockTries)
            return Result<FileLock>::failure(
                QStringLiteral("the journal's lock \"%1\" cannot be taken: %2").arg(path, taken.reason()));
        QThread::msleep(50);
    }
}

// A missing journal reads as empty, so the first append needs no special case.
Result<QByteArray> readWhole(const QString &path)
{
    // A link or a named pipe in the journal's place is never read: another file's lines would be
    // replayed as records, and a pipe would block the opening.
    const QFileInfo info(path);
    if (info.isSymLink() || (info.exists() && !info.isFile()))
        return Result<QByteArray>::failure(
            QStringLiteral("the journal \"%1\" is not a regular file (a link or another kind of file)").arg(path));
    QFile file(path);
    if (!file.exists())
        return QByteArray();
    if (!file.open(QIODevice::ReadOnly))
        return Result<QByteArray>::failure(QStringLiteral("the journal \"%1\" cannot be read: %2").arg(path, file.errorString()));
    return file.readAll();
}

} // namespace

RegisterJournal::RegisterJournal(QString path)
    : m_path(std::move(path))
{
}

bool RegisterJournal::exists() const
{
    return QFileInfo::exists(m_path);
}

Status RegisterJournal::append(const QJsonObject &entry)
{
    Result<FileLock> lock = takeLock(m_path);
    if (!lock)
        return lock.status();
    // A journal that cannot be read must stop here: going on would replace the waiting entries
    // with the new one alone.
    Result<QByteArray> bytes = readWhole(m_path);
    if (!bytes)
        return bytes.status();
    QByteArray whole = std::move(bytes).value();
    // Compact JSON escapes line breaks inside strings, so an entry stays on one line.
    whole += QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n';
    AtomicFile file(m_path);
    if (const Status written = file.write(whole); !written)
        return Status::failure(QStringLiteral("the journal \"%1\" cannot be written: %2").arg(m_path, written.reason()));
    return {};
}

Status RegisterJournal::replay(const std::function<Status(const QList<QJsonObject> &)> &apply)
{
    if (!exists())
        return {};
    Result<FileLock> lock = takeLock(m_path);
    if (!lock)
        return lock.status();
    Result<QByteArray> bytes = readWhole(m_path);
    if (!bytes)
        return bytes.status();
    QList<QJsonObject> entries;
    int lineNumber = 0;
    for (const QByteArray &line : bytes.value().split('\n')) {
        // Blank lines count too, so the number in the message is the line in the file.
        ++lineNumber;
        if (line.trimmed().isEmpty())
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (!document.isObject())
            return Status::failure(
                QStringLiteral("line %1 of the journal \"%2\" is not a record of the register").arg(lineNumber).arg(m_path));
        entries << document.object();
    }
    if (!entries.isEmpty()) {
        if (const Status applied = apply(entries); !applied)
            return applied;
    }
    // Removed only after apply succeeded. If removal fails, the next replay brings the same
    // entries again, and applyEntry skips those already written. The file may be gone already when
    // another process replayed it before the lock was taken.
    if (QFile::exists(m_path) && !QFile::remove(m_path))
        return Status::failure(QStringLiteral("the journal \"%1\" was written into the register but cannot be removed")
                                   .arg(m_path));
    return {};
}
