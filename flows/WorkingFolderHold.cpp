#include "flows/WorkingFolderHold.h"

#include "core/AtomicFile.h"
#include "output/UnfinishedPdf.h"
#include "render/TempFolder.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Why the lock on the working folder was not taken, in the words of WorkingFolderHold::status().
LockStatus refusal(const LockStatus &lock)
{
    QString words;
    if (!lock.heldElsewhere)
        words = QStringLiteral("Cannot lock the working folder through \"%1\": %2")
                    .arg(QString::fromLatin1(kRunLockName), lock.reason());
    else if (lock.holder > 0)
        words = QStringLiteral("The working folder is in use by process %1").arg(lock.holder);
    else
        words = QStringLiteral("The working folder is in use by another process");
    LockStatus refused = Status::failure(words);
    refused.heldElsewhere = lock.heldElsewhere;
    refused.holder = lock.holder;
    return refused;
}

} // namespace

WorkingFolderHold::WorkingFolderHold()
    : m_status(refusal(Status::failure(QStringLiteral("not taken"))))
{
}

WorkingFolderHold WorkingFolderHold::tryTake()
{
    WorkingFolderHold hold;
    if (const LockStatus taken = hold.m_lock.tryTake(QString::fromLatin1(kRunLockName)); !taken) {
        hold.m_status = refusal(taken);
        return hold;
    }
    hold.m_status = LockStatus();
    removeUnfinishedPdfs();
    // PDFs gathered from the page files, and symbol files, under a fresh name: only those that
    // killed runs left, never a delivery into this folder under way.
    removeAbandonedFreshFiles(QDir::currentPath(), QStringLiteral(".pdf"));
    removeAbandonedFreshFiles(QDir::currentPath(), QStringLiteral("dmtx.png"));
    return hold;
}

Status WorkingFolderHold::confirm()
{
    if (!m_status)
        return m_status;
    const QString name = QString::fromLatin1(kRunLockName);
    if (m_lock.isAt(name))
        return {};
    FileLock renewed;
    if (const LockStatus taken = renewed.tryTake(name); !taken) {
        m_status = refusal(taken);
        return m_status;
    }
    m_lock = std::move(renewed); // the lock on the file that lost its name goes
    return {};
}

void WorkingFolderHold::release()
{
    m_lock.release();
    m_status = refusal(Status::failure(QStringLiteral("released")));
}

QStringList removeRunLeftovers()
{
    removeTemporaryFolder();
    // Fresh files being written, in the working folder or beside a PDF's destination, first:
    // an unfinished PDF may be being copied into one.
    QStringList left = removeOwnFreshFiles();
    left += removeUnfinishedPdfs();
    const QFileInfo temporary(tmp_path());
    if (temporary.isDir() && !temporary.isSymLink())
        left.prepend(tmp_path());
    return left;
}
