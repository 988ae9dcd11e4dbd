#pragma once

#include "core/Master.h"
#include "render/ImageHandler.h"
#include "render/ProgramFonts.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>

#include <sys/resource.h>

// A master for benchmarks: the run flag stays raised, pauses are skipped, lines are dropped.
class QuietMaster : public Master {
public:
    void status_write(const QString &, const QString &) override {}
    void ProgressUpdate(double progress) override { m_progress = progress; }
    double progressVal() const override { return m_progress; }
    bool onGenerate() const override { return true; }
    void pacingPause(int) override {}

private:
    std::atomic<double> m_progress{0};
};

// The process's peak resident memory so far, in MiB.
inline double peakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// The main function of a benchmark program: the offscreen platform (text needs a GUI application,
// never a display) and a scratch working folder holding the installation's template, as the
// program runs in one.
inline int runBenchmarksInWorkFolder(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ProgramFonts::pin();
    QGuiApplication app(argc, argv);
    QTemporaryDir work;
    QFile::copy(QStringLiteral(ORVELA_RESOURCES_DIR "/background.png"), work.filePath(QStringLiteral("background.png")));
    QDir::setCurrent(work.path());
    Mkdir(tmp_path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QDir::setCurrent(QDir::tempPath());
    return 0;
}
