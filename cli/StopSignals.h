#pragma once

#include <QString>

#include <functional>

// Ctrl+C, SIGTERM and SIGHUP (on Windows the console's control events) as the command line's
// "Stop". The signal handlers only write the signal's number into a pipe; a thread of this object
// reads it and acts, outside any handler:
// - the first signal calls onFirst with the signal's name and whether the run holds the working
//   folder yet; the command lowers its run flag, so a batch stops before its next page as "Stop"
//   stops it in the window;
// - a second one ends the process at once, with exit status 128 + the signal's number, after
//   removing the run's temporary folder and unfinished PDF from the working folder while the run
//   holds it (setFolderHeld).
// While the run is starting up (setStartingUp), the first signal already ends it at once, as a
// second one does: nothing is under way that could be finished, and a start-up step that waits
// (for a slow or stuck file) would otherwise keep the run from ever hearing it.
// A signal that the process was started to ignore (nohup) stays ignored. One object at a time;
// the former handlers come back when it ends.
class StopSignals {
public:
    explicit StopSignals(std::function<void(const QString &signalName, bool folderHeld)> onFirst);
    ~StopSignals();
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    // A signal has come.
    bool stopRequested() const;
    // The exit status the first signal gives (128 + its number); 0 before one came.
    int exitStatus() const;

    // Whether the working folder is this run's: only then may a second signal clear it. Setting
    // it false waits for such a clearing under way (which ends the process).
    void setFolderHeld(bool held);

    // From the working folder's hold until the run's pass begins: a signal ends the run at once.
    // A signal that came just before the start-up began ends it here.
    void setStartingUp(bool startingUp);
};

// Marks the run as starting up for as long as it lives, or until startUpEnded().
class StartingUpWhileAlive {
public:
    explicit StartingUpWhileAlive(StopSignals &stopSignals) : m_signals(stopSignals) { m_signals.setStartingUp(true); }
    ~StartingUpWhileAlive() { startUpEnded(); }
    void startUpEnded() { m_signals.setStartingUp(false); }
    StartingUpWhileAlive(const StartingUpWhileAlive &) = delete;
    StartingUpWhileAlive &operator=(const StartingUpWhileAlive &) = delete;

private:
    StopSignals &m_signals;
};

// Marks the working folder as the run's for as long as it lives.
class FolderHeldWhileAlive {
public:
    explicit FolderHeldWhileAlive(StopSignals &stopSignals) : m_signals(stopSignals) { m_signals.setFolderHeld(true); }
    ~FolderHeldWhileAlive() { m_signals.setFolderHeld(false); }
    FolderHeldWhileAlive(const FolderHeldWhileAlive &) = delete;
    FolderHeldWhileAlive &operator=(const FolderHeldWhileAlive &) = delete;

private:
    StopSignals &m_signals;
};
