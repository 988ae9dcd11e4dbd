#pragma once

#include <QObject>

#include <functional>
#include <thread>

// Runs the window's printing work off the GUI thread, one piece at a time: reading the PDF to
// print, sending a job to CUPS. What follows a piece runs on the GUI thread once it is done, so the
// window never waits for the print system.
class PrintWorker : public QObject {
    Q_OBJECT

public:
    explicit PrintWorker(QObject *parent = nullptr);
    ~PrintWorker() override; // waits for the piece under way: a job half sent is finished first

    // Whether a piece is under way or its follow-up has not run yet. GUI thread only.
    bool isBusy() const { return m_busy; }

    // Runs work on a thread of its own, then done on the GUI thread. False, with nothing run, while
    // another piece is under way. GUI thread only.
    bool run(std::function<void()> work, std::function<void()> done = {});

Q_SIGNALS:
    // The piece's thread has done its work (sent from that thread).
    void workDone();

private:
    void finishPiece();

    std::thread m_thread;
    std::function<void()> m_done;
    bool m_busy = false;
};
