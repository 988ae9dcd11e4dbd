#include "StopSignals.h"

#include "core/AtomicFile.h"
#include "flows/WorkingFolderHold.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#endif

namespace {

// What the signals share with the run. It lives in static storage, so a late signal never finds
// it gone.
struct SignalState {
    std::mutex mutex; // held while a second signal clears the folder, and never let go then
    std::function<void(const QString &, bool)> onFirst;
    bool folderHeld = false;
    std::atomic<int> received{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> startingUp{false};
    // The first signal's name and the exit status it gives, for a start-up that begins after it.
    QString firstName;
    int firstExitStatus = 0;
};

SignalState &signalState()
{
    static SignalState state;
    return state;
}

// The second signal, or the first during start-up ("again", "during start-up"): the run is
// abandoned where it stands. What it left in the working folder, which it holds, is removed; the
// lock goes with the process.
[[noreturn]] void endAtOnce(const QString &name, const char *when, int exitStatus)
{
    SignalState &state = signalState();
    state.mutex.lock();
    const bool clear = state.folderHeld;
    // The run's threads go on until the process ends, but make and name no more files; the
    // pages a thread writes meanwhile are taken by the next pass.
    QStringList left;
    if (clear)
        holdRunFileStepsForGood();
    for (int pass = 0; clear && pass < 3 && (pass == 0 || !left.isEmpty()); ++pass)
        left = removeRunLeftovers();
    QString cleared;
    if (clear && left.isEmpty())
        cleared = QStringLiteral("; the temporary folder and the unfinished PDF are removed");
    else if (clear)
        cleared = QStringLiteral("; the temporary folder and the unfinished PDF are removed but for %1, left in the "
                                 "working folder")
                      .arg(left.join(QStringLiteral(", ")));
    std::fflush(stdout);
    std::fprintf(stderr, "orvela-cli: %s %s: ended at once%s\n", qUtf8Printable(name), when, qUtf8Printable(cleared));
    std::fflush(stderr);
    std::_Exit(exitStatus);
}

// A signal has come: called outside any signal handler.
void signalReceived(const QString &name, int exitStatus)
{
    SignalState &state = signalState();
    if (state.received.fetch_add(1) > 0)
        endAtOnce(name, "again", exitStatus);
    std::function<void(const QString &, bool)> onFirst;
    bool folderHeld = false;
    {
        std::lock_guard lock(state.mutex);
        state.firstName = name;
        state.firstExitStatus = exitStatus;
        onFirst = state.onFirst;
        folderHeld = state.folderHeld;
    }
    state.stop = true;
    if (state.startingUp)
        endAtOnce(name, "during start-up", exitStatus);
    if (onFirst)
        onFirst(name, folderHeld);
}

#ifdef Q_OS_WIN
// Not compiled on the Linux build machines; written against the Win32 documentation.
//
// Windows calls the console control handler on a thread of its own, so it acts there directly.
// For a closed console window, a log-off or a shut-down the system ends the process once the
// handler returns (or after about five seconds): the run is asked to stop, given up to four
// seconds, and then ended with what it left removed.

constexpr int kConsoleExitStatus = 128 + 2; // as for an interrupt on POSIX

QString eventName(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
        return QStringLiteral("interrupt (Ctrl+C)");
    case CTRL_BREAK_EVENT:
        return QStringLiteral("Ctrl+Break");
    case CTRL_CLOSE_EVENT:
        return QStringLiteral("console closed");
    default:
        return QStringLiteral("log-off or shut-down");
    }
}

std::atomic<bool> g_installed{false};
std::atomic<bool> g_runOver{false};

BOOL WINAPI onConsoleEvent(DWORD event)
{
    if (!g_installed)
        return FALSE;
    signalReceived(eventName(event), kConsoleExitStatus);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT)
        return TRUE;
    for (int waited = 0; waited < 40 && !g_runOver; ++waited)
        Sleep(100);
    if (!g_runOver)
        endAtOnce(eventName(event), "again", kConsoleExitStatus);
    return TRUE;
}

} // namespace

StopSignals::StopSignals(std::function<void(const QString &, bool)> onFirst)
{
    {
        std::lock_guard lock(signalState().mutex);
        signalState().onFirst = std::move(onFirst);
    }
    g_runOver = false;
    g_installed = true;
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

StopSignals::~StopSignals()
{
    g_runOver = true;
    g_installed = false;
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    std::lock_guard lock(signalState().mutex);
    signalState().onFirst = nullptr;
}

#else

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = int(sizeof kSignals / sizeof kSignals[0]);
constexpr unsigned char kQuit = 0; // no signal has the number 0: it ends the reading thread

// Made once and kept open until the process ends: a handler that runs late never writes into a
// descriptor that meanwhile names another file.
int g_pipe[2] = {-1, -1};
struct sigaction g_former[kSignalCount];
bool g_installed[kSignalCount] = {};
std::thread g_reader;

extern "C" void onSignal(int number)
{
    // Only what a handler may do: one write() to a non-blocking pipe. A full pipe already holds
    // more signals than the run needs to hear.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    if (::write(g_pipe[1], &byte, 1) < 0) {
    }
    errno = saved;
}

QString signalName(int number)
{
    switch (number) {
    case SIGINT:
        return QStringLiteral("interrupt (Ctrl+C)");
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("signal %1").arg(number);
    }
}

void readSignals()
{
    for (;;) {
        unsigned char byte = kQuit;
        const ssize_t got = ::read(g_pipe[0], &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || byte == kQuit)
            return;
        signalReceived(signalName(byte), 128 + byte);
    }
}

bool openPipe()
{
    if (g_pipe[0] >= 0)
        return true;
    if (::pipe(g_pipe) != 0)
        return false;
    for (const int end : g_pipe)
        ::fcntl(end, F_SETFD, FD_CLOEXEC);
    ::fcntl(g_pipe[1], F_SETFL, ::fcntl(g_pipe[1], F_GETFL) | O_NONBLOCK);
    return true;
}

} // namespace

StopSignals::StopSignals(std::function<void(const QString &, bool)> onFirst)
{
    {
        std::lock_guard lock(signalState().mutex);
        signalState().onFirst = std::move(onFirst);
    }
    if (!openPipe()) {
        std::fprintf(stderr, "orvela-cli: signals cannot be caught here; Ctrl+C ends the run at once\n");
        return;
    }
    g_reader = std::thread(readSignals);

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART; // the run's own calls are not interrupted
    for (int i = 0; i < kSignalCount; ++i) {
        if (::sigaction(kSignals[i], nullptr, &g_former[i]) != 0 || g_former[i].sa_handler == SIG_IGN)
            continue; // ignored on purpose by whoever started the run (nohup): left so
        g_installed[i] = ::sigaction(kSignals[i], &action, nullptr) == 0;
    }
}

StopSignals::~StopSignals()
{
    for (int i = 0; i < kSignalCount; ++i) {
        if (g_installed[i])
            ::sigaction(kSignals[i], &g_former[i], nullptr);
        g_installed[i] = false;
    }
    if (g_reader.joinable()) {
        // The reader ends at this byte. The pipe is empty but for signals the reader takes at
        // once, so the byte finds room.
        const unsigned char quit = kQuit;
        while (::write(g_pipe[1], &quit, 1) != 1 && (errno == EINTR || errno == EAGAIN))
            std::this_thread::yield();
        g_reader.join();
    }
    std::lock_guard lock(signalState().mutex);
    signalState().onFirst = nullptr;
}

#endif

bool StopSignals::stopRequested() const
{
    return signalState().stop.load();
}

int StopSignals::exitStatus() const
{
    std::lock_guard lock(signalState().mutex);
    return signalState().firstExitStatus;
}

void StopSignals::setFolderHeld(bool held)
{
    std::lock_guard lock(signalState().mutex);
    signalState().folderHeld = held;
}

void StopSignals::setStartingUp(bool startingUp)
{
    SignalState &state = signalState();
    state.startingUp = startingUp;
    if (!startingUp || !state.stop)
        return;
    QString name;
    int exitStatus = 0;
    {
        std::lock_guard lock(state.mutex);
        name = state.firstName;
        exitStatus = state.firstExitStatus;
    }
    endAtOnce(name, "during start-up", exitStatus);
}
