#pragma once

#include "core/WorkerThread.h"
#include "flows/BatchPass.h"
#include "flows/WorkingFolderHold.h"

#include <QObject>

#include <atomic>
#include <stop_token>

class ImageHandler;
class Master;

// What the batch worker needs from whoever starts it. Called from the worker thread.
class BatchHost {
public:
    virtual ~BatchHost() = default;
    // Status lines, progress, pacing pauses and the run flag of a pass.
    virtual Master &passMaster() = 0;
    virtual ImageHandler &passComposer() = 0;
    // The record, PDF name and destination of the pass about to begin, copied under the host's lock.
    virtual BatchPassInputs passInputs() const = 0;
    virtual void lowerRunFlag() = 0;
};

// The batch worker: a thread that sleeps until the run flag is raised and makes one batch pass
// for each raise. It reports through the host's master and through its signals, which reach
// their receivers on the receivers' threads.
class BatchWorker : public QObject {
    Q_OBJECT

public:
    explicit BatchWorker(BatchHost &host);
    ~BatchWorker() override; // asks the thread to end and joins it

    // Wakes the thread after the run flag was raised. hold is the run's hold on the working
    // folder: kept through the passes of the run (a failed pass is repeated while the flag stays
    // raised) and given back when a pass ends normally or the flag is found lowered after one.
    void wake(WorkingFolderHold hold);
    // The run flag was lowered ("Stop"): between passes the run is over, and its hold goes now.
    void runFlagLowered();
    // True from the moment the thread looks at a raised flag until its pass has ended.
    bool isPassRunning() const { return m_passRunning.load(); }

Q_SIGNALS:
    // A pass ended normally and the run flag is lowered. moveFailed: its PDF was written but
    // could not be delivered.
    void passEnded(bool moveFailed);

private:
    void run(std::stop_token stop);
    bool runOnePass(); // true when the pass ended normally
    // A pass is over; the run with it when runEnded or the flag is lowered.
    void passOver(bool runEnded);

    BatchHost &m_host;
    std::atomic<bool> m_passRunning{false};
    // Given back, under the thread's lock, before m_passRunning falls, so that a "Generate" that
    // finds no pass running never finds the folder still held by this process.
    WorkingFolderHold m_hold;
    WorkerThread m_thread;
};
