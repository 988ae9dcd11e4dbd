#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

// A thread an object keeps for itself, and the lock and wake-up through which the object and the
// thread trade work. The loop given to start() runs on the thread until it returns; it waits for
// work with waitForWork(), which gives up once stop() was asked. stop() asks, wakes the thread
// and joins it; the owner calls it in its destructor, before anything the loop uses is gone.
//
//     m_worker.start([this](std::stop_token stop) {
//         std::unique_lock lock(m_worker.mutex());
//         while (m_worker.waitForWork(lock, stop, [this] { return !m_queue.empty(); }))
//             ...
//     });
class WorkerThread {
public:
    WorkerThread() = default;
    ~WorkerThread() { stop(); }
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    // Starts loop(stop token) on a new thread. Call once.
    template <typename Loop>
    void start(Loop loop)
    {
        m_thread = std::jthread(std::move(loop));
    }

    // Asks the loop to end, wakes it and waits until it has returned. Does nothing the second time.
    void stop()
    {
        if (!m_thread.joinable())
            return;
        m_thread.request_stop();
        m_thread.join();
    }

    std::mutex &mutex() const { return m_mutex; }

    // On the thread, holding lock on mutex(): waits until ready() holds or a stop is asked, and
    // returns ready(). Work that is ready when the stop comes is still seen.
    template <typename Ready>
    bool waitForWork(std::unique_lock<std::mutex> &lock, std::stop_token stop, Ready ready)
    {
        return m_changed.wait(lock, stop, std::move(ready));
    }

    // On any other thread, holding lock on mutex(): waits until done() holds.
    template <typename Done>
    void waitUntil(std::unique_lock<std::mutex> &lock, Done done)
    {
        m_changed.wait(lock, std::move(done));
    }

    // Wakes every wait, after what it waits for changed under mutex().
    void wake() { m_changed.notify_all(); }

private:
    mutable std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::jthread m_thread; // last: started after, and joined before, the lock it uses
};

// On a thread that makes pages: lowers its priority a little and lets it not preempt the thread
// that wakes it, so that the thread that paces a batch (and the window's) does not wait behind
// page work between its pauses; the page work still has every core they leave idle. Only where
// threads have priorities of their own (Linux: the batch policy and five steps of niceness).
void yieldToForeground();

// A second thread that takes a share of work divided into parts: forEach(parts, doPart) runs
// doPart(0) .. doPart(parts - 1), each once, on the calling thread and on this one at the same
// time, and returns when every part is done. One caller at a time.
class HelperThread {
public:
    HelperThread();
    ~HelperThread();
    HelperThread(const HelperThread &) = delete;
    HelperThread &operator=(const HelperThread &) = delete;

    // After a part throws, the parts not yet begun are left out and the first failure is thrown
    // here once the parts under way are done.
    void forEach(int parts, const std::function<void(int)> &doPart);

private:
    struct Job;
    // Takes the job's parts one by one until none is left.
    static void share(Job &job);

    WorkerThread m_worker;
    Job *m_job = nullptr; // the job posted to the thread, under m_worker's lock
};
