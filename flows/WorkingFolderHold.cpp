#include "flows/WorkingFolderHold.h"

#include "output/StreamedPdf.h"
#include "render/TempFolder.h"

WorkingFolderHold WorkingFolderHold::tryTake()
{
    WorkingFolderHold hold;
    switch (hold.m_lock.tryTake(QString::fromLatin1(kRunLockName))) {
    case FileLock::Outcome::Taken:
        hold.m_state = State::Held;
        StreamedPdf::removeLeftovers();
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
