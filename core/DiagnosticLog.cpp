/*
 * Appends formatted diagnostic records to one log file shared by the whole process, and can echo
 * their messages to standard error. The file and the echo name are function-local statics behind
 * one mutex, which open(), isOpen(), echoToStandardError() and record() hold while they touch
 * them. The two outputs are independent: record() drops what lies below the threshold, formats the
 * line before it locks, then serves whichever output is set.
 */
#include "core/DiagnosticLog.h"

#include "core/AtomicFile.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kThreshold = DiagnosticLog::Warning;

std::mutex &logMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Null until open() succeeds. Callers hold logMutex() for as long as they use the reference.
std::unique_ptr<QFile> &logFile()
{
    static std::unique_ptr<QFile> file;
    return file;
}

QString levelName(DiagnosticLog::Level level)
{
    switch (level) {
    case DiagnosticLog::Debug: return QStringLiteral("DEBUG");
    case DiagnosticLog::Info: return QStringLiteral("INFO");
    case DiagnosticLog::Warning: return QStringLiteral("WARNING");
    case DiagnosticLog::Error: return QStringLiteral("ERROR");
    case DiagnosticLog::Critical: return QStringLiteral("CRITICAL");
    }
    // Reached only by a value outside the enumeration: 35 gives "Level 35".
    return QStringLiteral("Level %1").arg(int(level));
}

QString &echoProgram()
{
    static QString program;
    return program;
}

} // namespace

void DiagnosticLog::echoToStandardError(const QString &program)
{
    std::lock_guard lock(logMutex());
    echoProgram() = program;
}

namespace {

[[noreturn]] void cannotOpen(const QString &fileName, const QString &reason)
{
    throw std::runtime_error(
        ("cannot open the diagnostic log \"" + fileName + "\" for appending: " + reason).toStdString());
}

const QString kNotRegular = QStringLiteral("it is not a regular file (remove it, and a new log is made)");

void openForAppending(QFile &file, const QString &fileName)
{
    // O_NONBLOCK: a named pipe without a reader refuses at once (ENXIO) instead of waiting for one.
    const int descriptor = ::open(QFile::encodeName(fileName).constData(),
                                  O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (descriptor < 0)
        cannotOpen(fileName, errno == ENXIO ? kNotRegular : systemErrorText(errno));
    // The type is checked on the open descriptor, not on the name, so a file swapped in at that
    // name afterwards cannot change the answer.
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        cannotOpen(fileName, kNotRegular);
    }
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    // Until this succeeds nothing else owns the descriptor, so each failing path closes it before
    // cannotOpen() throws.
    if (!file.open(descriptor, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text,
                   QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        cannotOpen(fileName, file.errorString());
    }
}

} // namespace

void DiagnosticLog::open(const QString &fileName)
{
    auto file = std::make_unique<QFile>();
    // Opened before the shared pointer is touched: when this throws, a log that was already open
    // stays in use.
    openForAppending(*file, fileName);
    std::lock_guard lock(logMutex());
    logFile() = std::move(file);
}

bool DiagnosticLog::isOpen()
{
    std::lock_guard lock(logMutex());
    return logFile() != nullptr;
}

void DiagnosticLog::record(Level level, const char *module, int line, const QString &message)
{
    if (level < kThreshold)
        return;
    const QString text = format(QDateTime::currentDateTime(), QString::fromUtf8(module), line, level, message);
    std::lock_guard lock(logMutex());
    if (!echoProgram().isEmpty()) {
        std::fputs(qUtf8Printable(echoProgram() + QStringLiteral(": ") + message + QLatin1Char('\n')), stderr);
        std::fflush(stderr);
    }
    if (!logFile())
        return;
    logFile()->write((text + QLatin1Char('\n')).toUtf8());
    // Flushed after each record, so that it does not sit in QFile's buffer and get lost if the
    // process ends abruptly.
    logFile()->flush();
}

QString DiagnosticLog::format(const QDateTime &when, const QString &module, int line, Level level,
                              const QString &message)
{
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QLatin1Char(' ')
           + module.leftJustified(12) + QStringLiteral(" : ")
           + QString::number(line).rightJustified(4) + QStringLiteral(" line  ")
           + levelName(level).leftJustified(8) + QLatin1Char(' ') + message;
}
