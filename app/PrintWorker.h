#pragma once

#include "core/WorkerThread.h"

#include <QObject>

#include <functional>

// Runs the window's printing work off the GUI thread, one piece at a time, on one long-lived
// thread: reading the PDF to print, sending a job to CUPS. What follows a piece runs on the GUI
// thread once it is done, so the window never waits for the print system.
class PrintWorker : public QObject {
    Q_OBJECT

public:
    explicit PrintWorker(QObject *parent = nullptr);
    ~PrintWorker() override; // waits for the piece under way: a job half sent is finished first

    // Whether a piece is under way or its follow-up has not run yet. GUI thread only.
    bool isBusy() const { return m_busy; }

    // Runs work on the worker's thread, then done on the GUI thread. False, with nothing run,
    // while another piece is under way. GUI thread only.
    bool run(std::function<void()> work, std::function<void()> done = {});

Q_SIGNALS:
    // The worker's thread has done a piece's work (sent from that thread).
    void workDone();

private:
    void finishPiece();

    std::function<void()> m_done; // GUI thread
    bool m_busy = false;          // GUI thread
    // Under m_worker's lock: the piece handed to the thread, and whether its work is done (taking
    // the lock to read it also makes all the work wrote visible to the GUI thread).
    std::function<void()> m_work;
    bool m_workDone = false;
    WorkerThread m_worker; // last: started after, and stopped before, what its loop uses
};
