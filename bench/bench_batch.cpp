// Batch and single-label costs through the core, without the window's pacing pauses:
//  - a 500-row batch pass (load and checks, 500 pages, PDF, move), five times: the fastest and
//    the median pass, the median split per stage, peak memory;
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

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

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

// Notes when each status line of a pass was written, to split the pass into its stages.
class StageClock : public QuietMaster {
public:
    using Clock = std::chrono::steady_clock;
    void status_write(const QString &message, const QString &) override { m_lines.push_back({message, Clock::now()}); }
    void start()
    {
        m_lines.clear();
        m_start = Clock::now();
    }
    // Milliseconds from the start (or from the line `from`) to the line `to`.
    double at(const QString &to, const QString &from = QString()) const
    {
        return std::chrono::duration<double, std::milli>(time(to) - (from.isEmpty() ? m_start : time(from))).count();
    }

private:
    Clock::time_point time(const QString &message) const
    {
        for (const auto &[text, when] : m_lines)
            if (text == message)
                return when;
        throw std::runtime_error("no line \"" + message.toStdString() + "\" in the pass");
    }
    std::vector<std::pair<QString, Clock::time_point>> m_lines;
    Clock::time_point m_start;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A working folder with the 500-row workbook and a destination folder "out" for its PDF.
struct BatchFolder : WorkFolder {
    BatchFolder()
    {
        QFile::copy(QStringLiteral(ORVELA_BENCH_DIR "/fixtures/batch_500.xlsx"), book);
        QDir().mkdir(QStringLiteral("out"));
    }
    const QString book = dir.filePath(QStringLiteral("batch_500.xlsx"));
};

void Batch500(benchmark::State &state)
{
    BatchFolder work;
    const QString &book = work.book;
    StageClock master;
    ImageHandler composer(&master);
    std::vector<double> total, load, pages, pdf, move;
    for (auto _ : state) {
        master.start();
        BarcodeData record(&master, book);
        const BatchOutcome outcome = runBatchPass(master, record, composer,
                                                  {QStringLiteral("batch_500.pdf"), QStringLiteral("out")});
        master.status_write(QStringLiteral("end"), QString());
        if (outcome != BatchOutcome::Delivered)
            throw std::runtime_error("the batch made no PDF");
        total.push_back(master.at(QStringLiteral("end")));
        load.push_back(master.at(QStringLiteral(" Start to generate barcode image!")));
        pages.push_back(master.at(QStringLiteral(" Generate barcode image success!"),
                                  QStringLiteral(" Start to generate barcode image!")));
        pdf.push_back(master.at(QStringLiteral(" Generate PDF file success!"),
                                QStringLiteral(" Generate barcode image success!")));
        move.push_back(master.at(QStringLiteral("end"), QStringLiteral(" Generate PDF file success!")));
    }
    state.counters["min_ms"] = *std::min_element(total.begin(), total.end());
    state.counters["median_ms"] = median(total);
    state.counters["load_ms"] = median(load);
    state.counters["pages_ms"] = median(pages);
    state.counters["pdf_ms"] = median(pdf);
    state.counters["move_ms"] = median(move);
    state.counters["peak_MiB"] = peakMiB();
    state.counters["pdf_MiB"] = double(QFile(QStringLiteral("out/batch_500.pdf")).size()) / (1 << 20);
}
BENCHMARK(Batch500)->Unit(benchmark::kSecond)->Iterations(5)->UseRealTime();

// The window's pass: the same work with the pauses it must take (1 s before loading, 0.1 s after
// each page, 1 s after the pages): how far the whole pass lies above the pauses alone.
class PacedMaster : public StageClock {
public:
    void pacingPause(int milliseconds) override
    {
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        slept += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    double slept = 0; // seconds, as the clock saw the pauses
};

void WindowPass500(benchmark::State &state)
{
    BatchFolder work;
    const QString &book = work.book;
    PacedMaster master;
    ImageHandler composer(&master);
    constexpr double kPausesSeconds = 1.0 + 500 * 0.1 + 1.0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        master.start();
        BarcodeData record(&master, book);
        if (runBatchPass(master, record, composer, {QStringLiteral("batch_500.pdf"), QStringLiteral("out")})
            != BatchOutcome::Delivered)
            throw std::runtime_error("the batch made no PDF");
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["pauses_s"] = kPausesSeconds;
    state.counters["slept_s"] = master.slept;
    state.counters["pages_s"] = master.at(QStringLiteral(" Generate barcode image success!"),
                                          QStringLiteral(" Start to generate barcode image!")) / 1000;
    state.counters["pdf_s"] = master.at(QStringLiteral(" Generate PDF file success!"),
                                        QStringLiteral(" Generate barcode image success!")) / 1000;
    state.counters["over_pauses_percent"] = 100.0 * (seconds - kPausesSeconds) / kPausesSeconds;
}
BENCHMARK(WindowPass500)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

void SinglePress(benchmark::State &state)
{
    WorkFolder work;
    QDir().mkdir(QStringLiteral("out"));
    QuietMaster master;
    ImageHandler composer(&master);
    Settings settings;
    const SingleValues values = SingleValues::fromSettings(settings);
    for (auto _ : state) {
        const SingleOutcome outcome = makeSingleLabel(master, &settings, composer, values, QStringLiteral("out"),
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
    ProgramFonts::pin();
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
