// Work shared with a helper thread: every part done once, on both threads, failures brought back
// to the caller; a worker thread that ends when asked, even while it waits; page threads that give
// way to the thread pacing a batch.
#include "core/WorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

using namespace std::chrono_literals;

TEST(HelperThread, DoesEveryPartOnceOnBothThreads)
{
    HelperThread helper;
    for (const int parts : {1, 2, 7, 500}) {
        std::vector<std::atomic<int>> done(static_cast<size_t>(parts));
        std::atomic<int> begun{0};
        std::vector<std::thread::id> by(static_cast<size_t>(parts));
        helper.forEach(parts, [&](int part) {
            ++begun;
            // The first part taken waits for a second one to begin: the other thread must take it.
            if (parts > 1 && part == 0)
                for (auto until = std::chrono::steady_clock::now() + 10s;
                     begun.load() < 2 && std::chrono::steady_clock::now() < until;)
                    std::this_thread::sleep_for(1ms);
            by[size_t(part)] = std::this_thread::get_id();
            ++done[size_t(part)];
        });
        for (int part = 0; part < parts; ++part)
            EXPECT_EQ(done[size_t(part)].load(), 1) << "part " << part << " of " << parts;
        if (parts > 1) {
            EXPECT_NE(by[0], by[1]) << parts << " parts on one thread";
        }
    }
}

TEST(HelperThread, BringsAFailureBackAndWorksOnAfterIt)
{
    HelperThread helper;
    std::atomic<int> done{0};
    EXPECT_THROW(helper.forEach(50,
                                [&](int part) {
                                    if (part == 3)
                                        throw std::runtime_error("part 3 failed");
                                    ++done;
                                }),
                 std::runtime_error);
    EXPECT_LT(done.load(), 50);
    done = 0;
    helper.forEach(50, [&](int) { ++done; });
    EXPECT_EQ(done.load(), 50) << "the next call does all its parts";
    helper.forEach(0, [](int) { FAIL() << "no part to do"; });
}

// A stop ends a loop that waits for work, but work queued before the stop is still done (a page
// pipeline writes what it was given).
TEST(WorkerThread, StopEndsTheLoopAfterTheWorkAlreadyQueued)
{
    for (const int queuedBeforeStop : {0, 1, 3}) {
        WorkerThread worker;
        int queued = 0; // under the worker's lock
        int taken = 0;  // the worker's until it is joined
        worker.start([&](std::stop_token stop) {
            std::unique_lock lock(worker.mutex());
            while (worker.waitForWork(lock, stop, [&] { return queued > 0; })) {
                --queued;
                ++taken;
            }
        });
        {
            std::lock_guard lock(worker.mutex());
            queued = queuedBeforeStop;
        }
        worker.wake();
        worker.stop();
        EXPECT_EQ(taken, queuedBeforeStop);
        worker.stop(); // a second stop does nothing
    }
}

#if defined(__linux__)
// A thread that makes pages gives way: the batch policy (a woken page thread does not preempt the
// thread pacing the batch) and five steps of niceness; the thread that starts it keeps its own.
TEST(YieldToForeground, PageThreadsTakeTheBatchPolicyAndALowerPriority)
{
    const int callerNice = ::getpriority(PRIO_PROCESS, id_t(::gettid()));
    int policy = -1;
    int nice = 0;
    std::thread([&] {
        yieldToForeground();
        policy = ::sched_getscheduler(0);
        nice = ::getpriority(PRIO_PROCESS, id_t(::gettid()));
    }).join();
    EXPECT_EQ(policy, SCHED_BATCH);
    EXPECT_EQ(nice, std::min(19, callerNice + 5));
    EXPECT_EQ(::sched_getscheduler(0), SCHED_OTHER);
    EXPECT_EQ(::getpriority(PRIO_PROCESS, id_t(::gettid())), callerNice);
}
#endif

} // namespace
