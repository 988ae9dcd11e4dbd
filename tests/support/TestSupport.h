#pragma once

#include "core/Master.h"

#include <QDir>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

// A scratch working folder for one test: made empty, made current, removed afterwards.
// withResources copies the installation's data files (background.png and the rest) into it.
class ScopedWorkDir {
public:
    explicit ScopedWorkDir(bool withResources = true);
    ~ScopedWorkDir();
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

// A master that records what it is told, for tests of the core without the window.
class RecordingMaster : public Master {
public:
    struct Line {
        QString message;
        QString type;
    };

    void status_write(const QString &message, const QString &type = QStringLiteral("x")) override;
    void ProgressUpdate(double progress) override;
    double progressVal() const override { return m_progress.load(); }
    bool onGenerate() const override { return m_flag.load(); }
    void pacingPause(int milliseconds) override;
    void pagesWritten(int written, int total) override;

    void setFlag(bool raised) { m_flag = raised; }
    QList<Line> lines() const;
    QStringList messages() const; // messages only, in order
    QList<double> progressValues() const;
    QList<std::pair<int, int>> pageCounts() const; // (written, total) of every pagesWritten

    // Called before each pacing pause (for instance to lower the flag at a chosen page).
    std::function<void(int)> onPause;
    int pauses() const { return m_pauses.load(); }

private:
    mutable std::mutex m_mutex;
    QList<Line> m_lines;
    QList<double> m_progressValues;
    std::atomic<double> m_progress{0};
    std::atomic<bool> m_flag{false};
    std::atomic<int> m_pauses{0};
    QList<std::pair<int, int>> m_pageCounts;
};

// Decodes the one DataMatrix symbol inside rect of a grey image (a small margin is added).
// Returns the decoded bytes, or nothing when no symbol is found.
std::optional<std::string> decodeDataMatrix(const QImage &grey, const QRect &rect, int margin = 6);

// Runs a program and collects its output. Returns the exit code (-1 if it did not finish).
struct ProcessResult {
    int exitCode = -1;
    QString out;
    QString err;
};
ProcessResult runProcess(const QString &program, const QStringList &args,
                         const QString &workDir, int timeoutMs = 120000);
// The same with environment variables removed from the inherited environment.
ProcessResult runProcessWithout(const QStringList &unset, const QString &program,
                                const QStringList &args, const QString &workDir);

// The page images of a PDF, in page order, as poppler extracts them, in 8-bit grey.
QList<QImage> pdfPageImages(const QString &pdf);

// A shell prefix bounding the address space of the command it runs to about 4 GB, so that a
// program decoding something huge fails fast instead of exhausting the machine. Empty under the
// address and thread sanitizers, which reserve terabytes of shadow memory at start.
QString addressSpaceBound();

// A small file system of its own (tmpfs of the given size, such as "1m"), mounted on a fresh
// folder for one test: for a full disk, and for moves from one file system to another. Mounting
// needs root, as CI runs the tests; elsewhere available() is false and skipReason() says why.
class ScratchFileSystem {
public:
    explicit ScratchFileSystem(const QString &size);
    ~ScratchFileSystem();
    bool available() const { return m_mounted; }
    QString skipReason() const { return m_reason; }
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }
    // Takes up the space that is left with the file "filler"; true when none is left.
    bool fill() const;

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_reason;
};

#define SKIP_WITHOUT(scratch)                                                                      \
    do {                                                                                           \
        if (!(scratch).available())                                                                \
            GTEST_SKIP() << (scratch).skipReason().toStdString();                                  \
    } while (false)

// The lock on a file taken as another process takes it: an open file description of its own,
// locked with flock() without waiting. Linux only, as the tests run. Released by its end.
class ForeignLock {
public:
    explicit ForeignLock(const QString &path);
    ~ForeignLock();
    ForeignLock(const ForeignLock &) = delete;
    ForeignLock &operator=(const ForeignLock &) = delete;
    bool held() const { return m_descriptor >= 0; }
    void release();
    // Whether nobody holds the file's lock now (taken and given back at once).
    static bool isFree(const QString &path);

private:
    int m_descriptor = -1;
};

// The entries of a folder (hidden ones too), sorted: to see that nothing was left behind.
QStringList entriesOf(const QString &folder);

// Whether standard error is that of an orvela-cli usage error: one line saying what is wrong
// ("orvela-cli: ..."), then the one-line hint "Try 'orvela-cli --help'.", not the whole usage.
bool isUsageError(const QString &err);

// The whole content of a file, or nothing when it cannot be read.
std::optional<QByteArray> fileBytes(const QString &path);

// A PNG file of a few dozen bytes whose header (IHDR) declares an 8-bit grey picture of the
// given size; its image data is a token that no decoder could expand to that size.
QByteArray pngDeclaring(int width, int height);
