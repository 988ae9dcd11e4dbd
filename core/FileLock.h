#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <utility>

// An exclusive lock on a file, held through an open descriptor of it. It ends with release(),
// with the object, or, whatever happens to the process, with the process: the system drops it
// then. The file itself stays. Each lock has an open file description of its own, so two locks
// on one file conflict even within one process.
//
// While it holds the lock the holder writes its process id into the file, so that whoever finds
// the file locked can say by whom.
//
// flock() on the whole file (a record lock of fcntl() belongs to the process, and would let a
// second lock of the same process through).
// Whether FileLock::tryTake() took the lock. When another lock holds the file, heldElsewhere is
// set, with the process id its holder wrote into the file (0 when none); otherwise the file
// cannot be made or locked, and the reason says why.
struct [[nodiscard]] LockStatus : Status {
    LockStatus() = default;
    LockStatus(Status status)
        : Status(std::move(status))
    {
    }
    static LockStatus busy(qint64 holder);

    bool heldElsewhere = false;
    qint64 holder = 0;
};

class FileLock {
public:
    FileLock() = default;
    ~FileLock();
    FileLock(FileLock &&other) noexcept;
    FileLock &operator=(FileLock &&other) noexcept;
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // Opens path, creating an empty file when there is none, and locks it without waiting. A
    // symbolic link there is not followed, and anything but a plain file is refused (a named
    // pipe would block its opening forever). Whatever this object held before is released first.
    // A lock is taken only on the file that stands at path once it is locked: a file removed or
    // replaced between its opening and its locking keeps nobody out, so the taking starts again.
    LockStatus tryTake(const QString &path);

    bool held() const { return m_handle != kNoHandle; }

    // Whether the locked file is still the one at path (the same device and file number; a link
    // at path is not followed). False when nothing is held, or the file was removed or replaced:
    // the lock then keeps nobody out who takes path anew.
    bool isAt(const QString &path) const;
    void release();

private:
    // One opening and locking of the file name, without the check that it is still there.
    LockStatus takeOnce(const QByteArray &name);

    static constexpr std::intptr_t kNoHandle = -1; // a file descriptor

    std::intptr_t m_handle = kNoHandle;
};
