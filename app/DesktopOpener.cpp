/*
 * Hands a URL to xdg-open on Linux when that is installed, and to QDesktopServices otherwise.
 * Either way done is queued to context's thread, so it does not run inside openWithDesktop itself.
 */
#include "DesktopOpener.h"

#include <QDesktopServices>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include <memory>
#include <utility>

void openWithDesktop(const QUrl &url, QObject *context, std::function<void(bool opened)> done)
{
#if defined(Q_OS_LINUX)
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!opener.isEmpty()) {
        // Not a child of context: closing the window must not end the opener, nor the viewer it
        // may wait for. It deletes itself once it has ended.
        auto *process = new QProcess;
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        const QPointer<QObject> receiver(context);
        // Both handlers below hold a copy of finish; sharing the callback lets whichever comes
        // first empty it for the other.
        auto answer = std::make_shared<std::function<void(bool)>>(std::move(done));
        const auto finish = [process, receiver, answer](bool opened) {
            const std::function<void(bool)> callback = std::exchange(*answer, nullptr); // said once
            if (callback && receiver)
                QMetaObject::invokeMethod(receiver, [callback, opened] { callback(opened); }, Qt::QueuedConnection);
            process->deleteLater();
        };
        QObject::connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), process,
                         [finish](int exitCode, QProcess::ExitStatus status) {
                             finish(status == QProcess::NormalExit && exitCode == 0);
                         });
        // A process that fails to start emits no finished signal, so it is answered here. Other
        // errors, such as a crash, are followed by finished, whose exit status then counts as not
        // opened.
        QObject::connect(process, &QProcess::errorOccurred, process, [finish](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                finish(false);
        });
        process->start(opener, {url.isLocalFile() ? url.toLocalFile() : url.toString()});
        return;
    }
#endif
    // Reached on Linux only when xdg-open is not found.
    const bool opened = QDesktopServices::openUrl(url);
    if (context)
        QMetaObject::invokeMethod(context, [done = std::move(done), opened] { done(opened); }, Qt::QueuedConnection);
}
