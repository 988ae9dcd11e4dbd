#include "WorkbookWatch.h"

#include <QFileInfo>

WorkbookWatch::WorkbookWatch(QObject *parent)
    : QObject(parent)
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(kQuietMs);
    connect(&m_quiet, &QTimer::timeout, this, &WorkbookWatch::settle);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { noticed(true); });
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { noticed(false); });
}

void WorkbookWatch::watch(const QString &path)
{
    const QStringList watched = m_watcher.files() + m_watcher.directories();
    if (!watched.isEmpty())
        m_watcher.removePaths(watched);
    m_quiet.stop();
    m_fileSignalled = false;
    m_path = path;
    if (m_path.isEmpty())
        return;
    rewatch();
    m_stamp = stampOf(m_path);
}

WorkbookWatch::Stamp WorkbookWatch::stampOf(const QString &path)
{
    const QFileInfo info(path);
    Stamp stamp;
    stamp.exists = info.exists();
    if (stamp.exists) {
        stamp.size = info.size();
        stamp.modified = info.lastModified();
        stamp.statusChanged = info.metadataChangeTime();
    }
    return stamp;
}

void WorkbookWatch::noticed(bool fileItself)
{
    m_fileSignalled = m_fileSignalled || fileItself;
    m_quiet.start(); // again from the start at each change of a burst
}

void WorkbookWatch::settle()
{
    if (m_path.isEmpty())
        return;
    // Watched again before looking, so that a change from here on is noticed anew.
    rewatch();
    const Stamp now = stampOf(m_path);
    const bool differs = m_fileSignalled || !(now == m_stamp);
    m_stamp = now;
    m_fileSignalled = false;
    if (differs)
        Q_EMIT changed(m_path);
}

void WorkbookWatch::rewatch()
{
    // The file's watch follows the file it was set on; after a rename over the name it would
    // watch the old, unlinked file, so it is set anew on whatever file has the name now.
    if (m_watcher.files().contains(m_path))
        m_watcher.removePath(m_path);
    if (QFileInfo::exists(m_path))
        m_watcher.addPath(m_path);
    const QString folder = QFileInfo(m_path).absolutePath();
    if (!m_watcher.directories().contains(folder) && QFileInfo(folder).isDir())
        m_watcher.addPath(folder);
}
