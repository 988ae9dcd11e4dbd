#include "flows/WorkingFolderHold.h"

#include "core/AtomicFile.h"
#include "output/StreamedPdf.h"
#include "render/TempFolder.h"

#include <QDir>

WorkingFolderHold WorkingFolderHold::tryTake()
{
    WorkingFolderHold hold;
    switch (hold.m_lock.tryTake(QString::fromLatin1(kRunLockName))) {
    case FileLock::Outcome::Taken:
        hold.m_state = State::Held;
        StreamedPdf::removeLeftovers();
        // PDFs gathered from the page files, and symbol files, under a fresh name: only those
        // that killed runs left, never a delivery into this folder under way.
        removeAbandonedFreshFiles(QDir::currentPath(), QStringLiteral(".pdf"));
        removeAbandonedFreshFiles(QDir::currentPath(), QStringLiteral("dmtx.png"));
        break;
    case FileLock::Outcome::HeldElsewhere:
        hold.m_state = State::Busy;
        hold.m_holder = hold.m_lock.holderProcessId();
        break;
    case FileLock::Outcome::Failed:
        hold.m_state = State::Failed;
        hold.m_reason = hold.m_lock.errorString();
        break;
    }
    return hold;
}

bool WorkingFolderHold::confirm()
{
    if (m_state != State::Held)
        return false;
    const QString name = QString::fromLatin1(kRunLockName);
    if (m_lock.isAt(name))
        return true;
    FileLock renewed;
    switch (renewed.tryTake(name)) {
    case FileLock::Outcome::Taken:
        m_lock = std::move(renewed); // the lock on the file that lost its name goes
        return true;
    case FileLock::Outcome::HeldElsewhere:
        m_state = State::Busy;
        m_holder = renewed.holderProcessId();
        break;
    case FileLock::Outcome::Failed:
        m_state = State::Failed;
        m_reason = renewed.errorString();
        break;
    }
    return false;
}

void WorkingFolderHold::release()
{
    m_lock.release();
    m_state = State::Failed;
    m_reason = QStringLiteral("released");
}

QString WorkingFolderHold::refusal() const
{
    switch (m_state) {
    case State::Held:
        return QString();
    case State::Busy:
        return m_holder > 0 ? QStringLiteral("The working folder is in use by process %1").arg(m_holder)
                            : QStringLiteral("The working folder is in use by another process");
    case State::Failed:
        break;
    }
    return QStringLiteral("Cannot lock the working folder through \"%1\": %2")
        .arg(QString::fromLatin1(kRunLockName), m_reason);
}

void removeRunLeftovers()
{
    removeTemporaryFolder();
    StreamedPdf::removeLeftovers();
}
