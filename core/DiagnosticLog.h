#pragma once

#include "core/WorkingFiles.h"

#include <QDateTime>
#include <QString>

// The diagnostic log "BarcodeGenerator.log": records at warning level and above, one line each,
// "time module : line line  LEVEL message". Thread-safe.
class DiagnosticLog {
public:
    enum Level { Debug = 10, Info = 20, Warning = 30, Error = 40, Critical = 50 };

    static QString defaultFileName() { return WorkingFiles::diagnosticLog(); }

    // Opens the file for appending, creating it. Only a regular file (or a link to one) is
    // taken, and the opening never waits: a named pipe in its place would block a writer until
    // someone reads it. Throws std::runtime_error naming the file when it cannot.
    static void open(const QString &fileName = defaultFileName());
    static bool isOpen();

    // Also writes the message of every stored record to standard error, as "program: message";
    // the command line's diagnostics. An empty name turns this off.
    static void echoToStandardError(const QString &program);

    // Writes one record if the log is open and the level reaches the threshold.
    static void record(Level level, const char *module, int line, const QString &message);

    // One record as it is written, without the line break.
    static QString format(const QDateTime &when, const QString &module, int line, Level level,
                          const QString &message);
};

// A logger bound to one module name, so records name where they come from.
class ModuleLogger {
public:
    explicit ModuleLogger(const char *module) : m_module(module) {}
    void debug(int line, const QString &message) const { DiagnosticLog::record(DiagnosticLog::Debug, m_module, line, message); }
    void warning(int line, const QString &message) const { DiagnosticLog::record(DiagnosticLog::Warning, m_module, line, message); }
    void error(int line, const QString &message) const { DiagnosticLog::record(DiagnosticLog::Error, m_module, line, message); }

private:
    const char *m_module;
};
