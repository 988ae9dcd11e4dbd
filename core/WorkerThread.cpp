#include "core/WorkerThread.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <utility>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

void yieldToForeground()
{
#if defined(__linux__)
    // A batch thread that wakes up does not take the processor from the thread that woke it; that
    // thread would otherwise wait most of a time slice before it begins its pause.
    const sched_param none{};
    ::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &none);
    // Five steps of niceness: a third of the weight of the threads at the usual priority.
    constexpr int kSteps = 5;
    const id_t self = id_t(::gettid());
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, self);
    if (nice != -1 || errno == 0)
        ::setpriority(PRIO_PROCESS, self, std::min(19, nice + kSteps));
#endif
}

struct HelperThread::Job {
    int parts = 0;
    const std::function<void(int)> *doPart = nullptr;
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    std::mutex failureMutex;
    std::exception_ptr failure;
    bool helperDone = false; // under the worker's lock
};

HelperThread::HelperThread()
{
    m_worker.start([this](std::stop_token stop) {
        yieldToForeground();
        std::unique_lock lock(m_worker.mutex());
        while (m_worker.waitForWork(lock, stop, [this] { return m_job != nullptr; })) {
            Job *job = std::exchange(m_job, nullptr);
            lock.unlock();
            share(*job);
            lock.lock();
            job->helperDone = true;
            m_worker.wake();
        }
    });
}

HelperThread::~HelperThread()
{
    m_worker.stop();
}

void HelperThread::share(Job &job)
{
    for (;;) {
        const int part = job.next.fetch_add(1);
        if (part >= job.parts || job.failed.load())
            return;
        try {
            (*job.doPart)(part);
        } catch (...) {
            std::lock_guard lock(job.failureMutex);
            if (!job.failure)
                job.failure = std::current_exception();
            job.failed = true;
        }
    }
}

void HelperThread::forEach(int parts, const std::function<void(int)> &doPart)
{
    if (parts <= 0)
        return;
    Job job;
    job.parts = parts;
    job.doPart = &doPart;
    {
        std::lock_guard lock(m_worker.mutex());
        m_job = &job;
    }
    m_worker.wake();
    share(job);
    {
        std::unique_lock lock(m_worker.mutex());
        if (m_job == &job)
            m_job = nullptr; // the helper never came to it: every part is done here
        else
            m_worker.waitUntil(lock, [&job] { return job.helperDone; });
    }
    if (job.failure)
        std::rethrow_exception(job.failure);
}
