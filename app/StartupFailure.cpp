/*
 * Builds one line from the reason for a failed start-up and reports it on standard error, then in
 * a message box where windows can be seen.
 */
#include "StartupFailure.h"

#include <QGuiApplication>
#include <QMessageBox>

#include <cstdio>

bool graphicalDisplayMissing()
{
#if defined(Q_OS_LINUX)
    // A variable that is set but empty counts as missing.
    return qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
           && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
    return false;
#endif
}

QString startupFailureLine(const QString &reason)
{
    return QStringLiteral("Barcode Generator cannot start: ") + reason.section(QLatin1Char('\n'), 0, 0).trimmed();
}

bool platformShowsWindows()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void reportStartupFailure(const QString &reason)
{
    const QString line = startupFailureLine(reason);
    std::fprintf(stderr, "%s\n", qUtf8Printable(line));
    // Written out before the box opens, because exec() blocks until someone closes it.
    std::fflush(stderr);
    if (platformShowsWindows())
        showStartupFailureBox(line);
}

void showStartupFailureBox(const QString &line)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("ZOLANTE"), line, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
