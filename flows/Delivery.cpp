#include "flows/Delivery.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

bool moveReplacing(const QString &source, const QString &destination)
{
    if (!QFileInfo(source).isFile() || !QFileInfo(destination).absoluteDir().exists())
        return false;
    if (QFileInfo(destination).absoluteFilePath() == QFileInfo(source).absoluteFilePath())
        return true;
    if (QFileInfo::exists(destination) && !QFile::remove(destination))
        return false;
    // QFile::rename copies and removes when source and destination lie on different volumes.
    return QFile::rename(source, destination);
}

bool isExistingFolder(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}
