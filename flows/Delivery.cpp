#include "flows/Delivery.h"

#include "core/AtomicFile.h"
#include "core/DiagnosticLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const ModuleLogger logger("Delivery");

constexpr qint64 kCopyChunk = qint64(1) << 20;

QString shown(const QString &path)
{
    return QLatin1Char('"') + QDir::toNativeSeparators(path) + QLatin1Char('"');
}

// Copies source to a fresh file beside destination and renames that over destination. Empty
// when done, otherwise why not.
QString copyReplacing(const QString &source, const QString &destination)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read it: ") + in.errorString();
    AtomicFile out(destination);
    if (!out.open())
        return QStringLiteral("cannot create a file in that folder: ") + out.errorString();
    QByteArray chunk;
    while (!(chunk = in.read(kCopyChunk)).isEmpty()) {
        if (out.file().write(chunk) != chunk.size())
            return out.file().errorString(); // out removes its fresh file
    }
    if (in.error() != QFileDevice::NoError)
        return QStringLiteral("cannot read it: ") + in.errorString();
    if (!out.commit())
        return out.errorString();
    return QString();
}

// Empty when source now stands at destination, otherwise why not.
QString deliver(const QString &source, const QString &destination)
{
    const QFileInfo from(source);
    const QFileInfo to(destination);
    if (!from.isFile())
        return QStringLiteral("it is missing");
    if (!to.absoluteDir().exists())
        return QStringLiteral("the folder %1 does not exist").arg(shown(to.absolutePath()));
    if (to.absoluteFilePath() == from.absoluteFilePath())
        return QString();
    if (to.isDir() && !to.isSymLink())
        return QStringLiteral("a folder of that name is in the way");
    QString reason;
    bool crossDevice = false;
    if (renameReplacing(source, destination, &reason, &crossDevice))
        return QString();
    if (!crossDevice)
        return reason;
    reason = copyReplacing(source, destination);
    if (!reason.isEmpty())
        return reason;
    // Delivered; a copy left in the working folder harms nothing.
    if (!QFile::remove(source))
        logger.warning(__LINE__, QStringLiteral("delivered %1, but the working copy %2 could not be removed")
                                     .arg(shown(destination), shown(source)));
    return QString();
}

} // namespace

bool moveReplacing(const QString &source, const QString &destination, QString *reason)
{
    const QString why = deliver(source, destination);
    if (reason)
        *reason = why;
    if (why.isEmpty())
        return true;
    logger.warning(__LINE__, QStringLiteral("cannot deliver %1 to %2: %3").arg(shown(source), shown(destination), why));
    return false;
}

bool isExistingFolder(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}
