// Batch and single-label costs through the core, without the window's pacing pauses:
//  - a 500-row batch pass (load and checks, 500 pages, PDF, move): total, per page, peak memory;
//  - one Single Mode label (checks, settings save, sheet, PDF, move), without the folder dialog.
// The workbook bench/fixtures/batch_500.xlsx was written by libxlsxwriter (tests' label writer).
// Peak memory is the process's high-water mark: run one benchmark per process to read it, e.g.
//   bench_batch --benchmark_filter=Batch500
#include "BenchSupport.h"
#include "bin/settings.h"
#include "core/Master.h"
#include "data/barcodeData.h"
#include "flows/BatchPass.h"
#include "flows/SingleLabel.h"
#include "render/ImageHandler.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <stdexcept>

namespace {

// A scratch working folder holding the template.
struct WorkFolder {
    WorkFolder()
    {
        QFile::copy(QStringLiteral(ORVELA_RESOURCES_DIR "/background.png"), dir.filePath("background.png"));
        QDir::setCurrent(dir.path());
    }
    QTemporaryDir dir;
};

void Batch500(benchmark::State &state)
{
    WorkFolder work;
    const QString book = work.dir.filePath(QStringLiteral("batch_500.xlsx"));
    QFile::copy(QStringLiteral(ORVELA_BENCH_DIR "/fixtures/batch_500.xlsx"), book);
    QDir().mkdir(QStringLiteral("out"));
    QuietMaster master;
    ImageHandler composer(&master);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        BarcodeData record(&master, book);
        const BatchOutcome outcome = runBatchPass(master, record, composer,
                                                  {QStringLiteral("batch_500.pdf"), QStringLiteral("out")});
        if (outcome != BatchOutcome::Delivered)
            throw std::runtime_error("the batch made no PDF");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["pages"] = 500;
    state.counters["ms_per_page"] = 1000.0 * seconds / (500.0 * double(state.iterations()));
    state.counters["peak_MiB"] = peakMiB();
    state.counters["pdf_MiB"] = double(QFile(QStringLiteral("out/batch_500.pdf")).size()) / (1 << 20);
}
BENCHMARK(Batch500)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

void SinglePress(benchmark::State &state)
{
    WorkFolder work;
    QDir().mkdir(QStringLiteral("out"));
    QuietMaster master;
    ImageHandler composer(&master);
    Settings settings;
    const SingleValues values = SingleValues::fromSettings(settings);
    for (auto _ : state) {
        const SingleOutcome outcome = makeSingleLabel(master, settings, composer, values, QStringLiteral("out"),
                                                      [](auto) {});
        if (outcome != SingleOutcome::Delivered)
            throw std::runtime_error("the single label was not delivered");
    }
    state.counters["peak_MiB"] = peakMiB();
}
BENCHMARK(SinglePress)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
