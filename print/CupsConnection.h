#pragma once

#include <QString>

#include <cups/cups.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// A connection to the CUPS scheduler whose every wait is bounded. A watch thread looks after each
// operation (Operation): after CupsPrinter::kTellWaitSeconds it tells the one waiting, once; after
// kMaxWaitSeconds, or when the one waiting asks to stop, it cuts the connection (and each one the
// library opens again to retry), so the library's call returns at once. (The library's own timeout
// callback does not bound every wait: after it gives up, a retry waits a minute.)
class CupsConnection {
public:
    // Connects to the scheduler the library names (CUPS_SERVER, client.conf); http() is null, and
    // failure() says why, when it cannot. waiting and stopped are called from the watch thread.
    explicit CupsConnection(std::function<void(const QString &server)> waiting = {},
                            std::function<bool()> stopped = {});
    ~CupsConnection();
    CupsConnection(const CupsConnection &) = delete;
    CupsConnection &operator=(const CupsConnection &) = delete;

    // While it lives, the library's calls on this connection are watched.
    class Operation {
    public:
        explicit Operation(CupsConnection &connection);
        ~Operation();
        Operation(const Operation &) = delete;
        Operation &operator=(const Operation &) = delete;

    private:
        CupsConnection &m_connection;
    };

    http_t *http() const { return m_http; }

    // Why the scheduler cannot be used (refused, did not answer, or the wait was stopped): empty
    // while it answers.
    QString failure() const;

    // Throws PrintStopped when a stop ended the wait, else PrintRefused with failure(), or with
    // `otherwise` while the scheduler answers.
    [[noreturn]] void throwFailure(const QString &otherwise) const;

private:
    void watch();
    void cut();

    std::function<void(const QString &)> m_waiting;
    std::function<bool()> m_stopped;
    std::atomic<http_t *> m_http{nullptr};
    int m_cancel = 0; // read by the library while it connects; set atomically by the watch thread
    QString m_failure;
    std::atomic<qint64> m_startMs{0};
    std::atomic<bool> m_active{false};
    std::atomic<bool> m_told{false};
    std::atomic<bool> m_gaveUp{false};
    std::atomic<bool> m_stoppedWait{false}; // the one waiting asked to stop
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_watch; // last: it starts once everything it reads is there
};
