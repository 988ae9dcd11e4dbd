/*
 * Gives the label register's recorder what depends on the window: the choice of register, a sink
 * for its messages, and time limits.
 */
#include "WindowRegister.h"

#include "core/Master.h"

RegisterChoice windowRegisterChoice()
{
    return {QString(), qEnvironmentVariable(kRegisterEnvironmentVariable), QString()};
}

RecorderSay windowRegisterSay(Master &master)
{
    // Captures master by reference, so master must outlive the returned function.
    return [&master](const QString &line, bool error) {
        // One line in the log, though a database's message may hold line breaks.
        QString text = line.trimmed();
        text.replace(QLatin1Char('\n'), QLatin1Char(' '));
        // A message of only whitespace is empty after trimming and has no first character.
        if (!text.isEmpty())
            text[0] = text.at(0).toUpper();
        master.status_write(QStringLiteral("  ") + text, error ? QStringLiteral("e") : QStringLiteral("x"));
    };
}

RegisterOptions guiThreadRegisterOptions()
{
    RegisterOptions options;
    options.connectTimeoutSeconds = kWindowRegisterConnectSeconds;
    options.lockTimeoutMs = kWindowRegisterLockMs;
    return options;
}
