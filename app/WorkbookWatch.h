#pragma once

#include <QDateTime>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

// Watches one workbook on disk: written in place, replaced by a rename (as most editors save),
// removed and made again. A burst of changes is told once, when the file has been left alone for
// kQuietMs, through changed(). The file and its folder are watched: a file replaced by a rename
// is a new file that the old watch does not see, and a file made again after its removal is only
// seen in its folder; other files coming and going in the folder are not told.
class WorkbookWatch : public QObject {
    Q_OBJECT

public:
    // Long enough for an editor's save (write a temporary file, rename it over the workbook) to
    // be one change, short enough that the findings follow at once.
    static constexpr int kQuietMs = 300;

    explicit WorkbookWatch(QObject *parent = nullptr);

    // Watches path (as given, told as given) from now on instead of the workbook watched before;
    // empty: none.
    void watch(const QString &path);
    const QString &path() const { return m_path; }

Q_SIGNALS:
    void changed(const QString &path);

private:
    // What the file looks like, to tell its own changes from those of other files in its folder.
    struct Stamp {
        bool exists = false;
        qint64 size = 0;
        QDateTime modified;
        QDateTime statusChanged; // also changes when another file is renamed over this name

        bool operator==(const Stamp &o) const
        {
            return exists == o.exists && size == o.size && modified == o.modified && statusChanged == o.statusChanged;
        }
    };
    static Stamp stampOf(const QString &path);

    void noticed(bool fileItself);
    void settle();
    void rewatch();

    QFileSystemWatcher m_watcher;
    QTimer m_quiet;
    QString m_path;
    Stamp m_stamp;              // as last told (or when the watch began)
    bool m_fileSignalled = false; // the file's own watch fired since then
};
