#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class orvela_Mainwindow;

// The batch worker thread: waits for the run flag and makes one batch pass for each raise.
// It reports only through the controller's status, progress and widget-change channels.
class BatchWorker {
public:
    explicit BatchWorker(orvela_Mainwindow &controller);
    ~BatchWorker(); // asks the thread to end and joins it

    // Wakes the idle wait at once after the flag was raised.
    void wake();

private:
    void run();
    bool runOnePass(); // true when the pass ended normally

    orvela_Mainwindow &m_controller;
    std::mutex m_mutex;
    std::condition_variable m_wakeUp;
    std::atomic<bool> m_quit{false};
    std::thread m_thread;
};
