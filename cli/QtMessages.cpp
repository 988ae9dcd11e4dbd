/*
 * Puts a filter ahead of Qt's message handler that swallows one warning, recognised by type and
 * opening words.
 */
#include "QtMessages.h"

#include <QString>
#include <QtGlobal>

namespace {

QtMessageHandler g_previous = nullptr;

void filterMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    if (g_previous)
        g_previous(type, context, message);
}

} // namespace

// Call once: a second call would make the filter its own predecessor.
void dropRuntimeFolderWarning()
{
    g_previous = qInstallMessageHandler(filterMessage);
}
