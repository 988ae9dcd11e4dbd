#pragma once

#include "core/FileLock.h"

#include <QString>
#include <QStringList>

// The lock file that makes the working folder one run's at a time; it stays in the folder.
inline constexpr char kRunLockName[] = "BarcodeGenerator.lock";

// A run's hold on the working folder (the current folder): an exclusive lock on
// "BarcodeGenerator.lock" there, taken before the run touches its first file there and given
// back when the run ends, or by the system when the process dies. Runs in one working folder
// share the temporary folder, the symbol file and the PDF names there, so only the holder makes
// labels in it: a second run waits (command line) or is refused (window).
class WorkingFolderHold {
public:
    // Tries once, without waiting. On success the unfinished PDFs that killed runs left in the
    // folder are removed (output/UnfinishedPdf.h: removeUnfinishedPdfs): whatever of that kind
    // lies there now is nobody's. So are the fresh files of PDFs and of the symbol file that
    // killed writers left, by the rule of removeAbandonedFreshFiles (core/AtomicFile.h).
    static WorkingFolderHold tryTake();

    WorkingFolderHold(); // holds nothing
    WorkingFolderHold(WorkingFolderHold &&) noexcept = default;
    WorkingFolderHold &operator=(WorkingFolderHold &&) noexcept = default;

    bool held() const { return m_status.ok() && m_lock.held(); }
    // Ok while held. Otherwise the refusal in words, for the status log: "The working folder is
    // in use by process 4242" (heldElsewhere: another run holds it) or "Cannot lock the working
    // folder through "BarcodeGenerator.lock": <reason>"; no punctuation at the end.
    const LockStatus &status() const { return m_status; }
    void release();

    // Whether the hold still keeps other runs out of the folder. A lock file removed or replaced
    // during the run (by hand, or by a tool that tidies folders) leaves the lock on a file that no
    // longer has the name, and a second run would take the name freely: the hold then locks what
    // stands at the name now, making the file again when it is gone. Failed, with the refusal
    // naming the other run (as status() then does), when another run already holds that: it may
    // be working in the folder, so this run must neither deliver nor clear anything there. Cheap
    // enough for every page.
    Status confirm();

private:
    FileLock m_lock;
    LockStatus m_status;
};

// Removes what a run leaves in the working folder when it ends part way: the temporary folder
// (never through a link), its unfinished PDF under every name it has there, and the fresh files
// this process is writing (core/AtomicFile.h: removeOwnFreshFiles), such as a PDF being copied
// to its destination. For the holder of the folder, about to end at once. Never throws: what cannot be removed stays, and its names are returned.
QStringList removeRunLeftovers();
