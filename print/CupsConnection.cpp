/*
 * Opens a connection to the CUPS scheduler and keeps a second thread that ends waits which last
 * too long or are no longer wanted. An Operation marks the time during which the library may
 * block; the watch thread compares that time with the limits, sets a flag for the reason and cuts
 * the connection. The blocked call then comes back with an error, and failure() and throwFailure()
 * turn the flags into a message or an exception. The two threads share atomics, while the mutex
 * guards the end of the watch.
 */
#include "print/CupsConnection.h"

#include "print/CupsPrinter.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Why a connection to the server is refused at once ("No such file or directory"): the library's
// connection gives no reason, so its first address is tried once more, for at most two seconds.
QString connectFailure(const QByteArray &server)
{
    http_addrlist_t *addresses = httpAddrGetList(server.constData(), AF_UNSPEC, QByteArray::number(ippPort()).constData());
    if (!addresses)
        return QStringLiteral("no such host");
    int error = 0;
    // Non-blocking, so that connect() returns at once and poll() below sets the limit on the wait.
    const int fd = ::socket(httpAddrFamily(&addresses->addr), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = errno;
    } else if (::connect(fd, &addresses->addr.addr, socklen_t(httpAddrLength(&addresses->addr))) != 0) {
        error = errno;
        pollfd wait{fd, POLLOUT, 0};
        socklen_t length = sizeof error;
        // The outcome of a connection under way is read from SO_ERROR once the socket is writable;
        // it is 0 when the connection was made after all. If poll() runs out of time, ETIMEDOUT
        // stands for it.
        if (error == EINPROGRESS)
            error = ::poll(&wait, 1, 2000) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0
                        ? error
                        : ETIMEDOUT;
    }
    if (fd >= 0)
        ::close(fd);
    httpAddrFreeList(addresses);
    return error == 0 ? QStringLiteral("it did not take the connection") : QString::fromLocal8Bit(std::strerror(error));
}

qint64 nowMs()
{
    // The steady clock does not jump when the system's time is set, so a wait is measured
    // correctly.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

CupsConnection::CupsConnection(std::function<void(const QString &)> waiting, std::function<bool()> stopped)
    : m_waiting(std::move(waiting))
    , m_stopped(std::move(stopped))
    , m_watch([this] { watch(); })
{
    // The watch thread is running by now, so connecting is bounded like any later operation.
    const Operation connecting(*this);
    m_http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                          CupsPrinter::kMaxWaitSeconds * 1000, &m_cancel);
    // After a stop or a time-out the reason is known, and a second attempt would just prolong the
    // wait.
    if (!m_http && !m_gaveUp && !m_stoppedWait)
        m_failure = connectFailure(cupsServer());
}

CupsConnection::~CupsConnection()
{
    {
        // Set under the mutex, so that the watch thread cannot miss the wake-up between its test
        // and its sleep.
        const std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_wake.notify_all();
    // Joined before the connection is closed, since cut() may still be using it.
    m_watch.join();
    if (m_http)
        httpClose(m_http);
}

CupsConnection::Operation::Operation(CupsConnection &connection)
    : m_connection(connection)
{
    // The start comes before the active flag; the other way round, the watch thread could measure
    // from an earlier operation's start and cut this one at once.
    m_connection.m_startMs = nowMs();
    m_connection.m_active = true;
}

CupsConnection::Operation::~Operation()
{
    m_connection.m_active = false;
}

QString CupsConnection::failure() const
{
    if (m_stoppedWait)
        return QStringLiteral("stopped while waiting for the print system (%1): no job is made")
            .arg(CupsPrinter::serverName());
    if (!m_failure.isEmpty())
        return QStringLiteral("the print system (%1) cannot be reached (%2)").arg(CupsPrinter::serverName(), m_failure);
    if (m_gaveUp)
        return QStringLiteral("the print system (%1) is unreachable: it did not answer within %2 seconds")
            .arg(CupsPrinter::serverName())
            .arg(CupsPrinter::kMaxWaitSeconds);
    return {};
}

void CupsConnection::throwFailure(const QString &otherwise) const
{
    const QString why = failure();
    if (m_stoppedWait)
        throw PrintStopped(why.toStdString());
    throw PrintRefused((why.isEmpty() ? otherwise : why).toStdString());
}

void CupsConnection::watch()
{
    std::unique_lock lock(m_mutex);
    // Looks ten times a second until the destructor sets m_done. The callbacks run with the mutex
    // held, so the destructor waits for them to return.
    while (!m_wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return m_done; })) {
        if (!m_active)
            continue;
        const qint64 waited = nowMs() - m_startMs;
        if (m_stopped && m_stopped())
            m_stoppedWait = true;
        else if (waited >= CupsPrinter::kMaxWaitSeconds * 1000)
            m_gaveUp = true;
        else if (waited >= CupsPrinter::kTellWaitSeconds * 1000 && !m_told.exchange(true) && m_waiting)
            m_waiting(CupsPrinter::serverName());
        // The flags are never cleared, so the cut is repeated at each look while an operation
        // lasts, which also catches a connection the library has opened again.
        if (m_stoppedWait || m_gaveUp)
            cut();
    }
}

// Ends what the library waits for: the connection under way, or the socket it reads. (The
// library may be opening the socket again meanwhile: a socket number read here is that of a
// connection being given up in any case.)
void CupsConnection::cut()
{
    // While httpConnect2 runs, m_http is still null, and this flag is the one way to end the wait.
    std::atomic_ref<int>(m_cancel).store(1);
    if (http_t *http = m_http; http && httpGetFd(http) >= 0)
        ::shutdown(httpGetFd(http), SHUT_RDWR);
}
