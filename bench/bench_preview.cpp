// What the preview and the searchable PDF cost:
//  - KeystrokeToSheet: a keystroke in a Single Mode field until the preview shows the new sheet
//    (the pause the preview waits for typing to stop, kRedrawDelayMs, plus the redraw);
//  - SingleRedraw: the redraw alone (compose in memory, read back five symbols, show);
//  - Review500InWindow: a 500-row workbook opened in the window until its findings and first
//    row's sheet are in the preview and its line in the log;
//  - TextLayer500: the invisible text and outline of a 500-page batch PDF: the time to write a
//    500-page PDF with them less the time without, and the bytes they add; TextLayerWork500: the
//    layer's own CPU time, with pages of one pixel.
// The batch's own time is bench_batch --benchmark_filter=Batch500.
#include "BenchSupport.h"
#include "PreviewWindow.h"
#include "flows/WorkbookReview.h"
#include "orvela_Mainwindow.h"
#include "output/Deflate.h"
#include "output/StreamedPdf.h"
#include "render/SheetPreview.h"
#include "render/SheetTextLayer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QEventLoop>
#include <QMainWindow>
#include <QTextEdit>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <stdexcept>

namespace {

struct Window {
    Window()
    {
        controller.setupUi(&main);
        main.show();
    }
    QMainWindow main;
    orvela_Mainwindow controller;
};

// Runs the event loop until done() holds.
template <typename Done>
void spinUntil(Done done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

void KeystrokeToSheet(benchmark::State &state)
{
    Window w;
    PreviewWindow *preview = w.controller.showPreview();
    spinUntil([&] { return preview->singleRedraws() > 0; });
    int n = 0;
    for (auto _ : state) {
        const int before = preview->singleRedraws();
        w.controller.textEdit_7->setPlainText(QStringLiteral("Plate %1").arg(++n));
        spinUntil([&] { return preview->singleRedraws() > before; });
    }
    state.counters["wait_ms"] = PreviewWindow::kRedrawDelayMs;
}
BENCHMARK(KeystrokeToSheet)->Unit(benchmark::kMillisecond)->UseRealTime();

void SingleRedraw(benchmark::State &state)
{
    Window w;
    PreviewWindow *preview = w.controller.showPreview();
    for (auto _ : state) {
        preview->refresh();
        QCoreApplication::processEvents(); // the view paints the new sheet
    }
}
BENCHMARK(SingleRedraw)->Unit(benchmark::kMillisecond)->UseRealTime();

void ComposeInMemory(benchmark::State &state)
{
    SheetPreviewer previewer;
    const LabelSheet sheet{QStringLiteral("3A123001001AXXXX"), QStringLiteral("3A123001Y"), QStringLiteral("Plate 7")};
    for (auto _ : state)
        benchmark::DoNotOptimize(previewer.compose(sheet, kSingleCellSymbolSize));
}
BENCHMARK(ComposeInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

void Review500InWindow(benchmark::State &state)
{
    const QString book = QDir::current().filePath(QStringLiteral("batch_500.xlsx"));
    QFile::copy(QStringLiteral(ORVELA_BENCH_DIR "/fixtures/batch_500.xlsx"), book);
    Window w;
    PreviewWindow *preview = w.controller.showPreview();
    preview->showMode(PreviewWindow::Mode::Batch);
    for (auto _ : state) {
        const WorkbookReview *before = w.controller.lastReview();
        w.controller.useWorkbook(book);
        spinUntil([&] { return w.controller.lastReview() != before && !w.controller.isReviewing(); });
        QCoreApplication::processEvents();
    }
    if (!preview->review() || preview->review()->rows.size() != 500)
        throw std::runtime_error("the preview did not get the 500 rows");
}
BENCHMARK(Review500InWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReviewWorkbook500(benchmark::State &state)
{
    const QString book = QStringLiteral(ORVELA_BENCH_DIR "/fixtures/batch_500.xlsx");
    for (auto _ : state)
        benchmark::DoNotOptimize(reviewWorkbook(book));
}
BENCHMARK(ReviewWorkbook500)->Unit(benchmark::kMillisecond)->UseRealTime();

// CPU time of this thread, in milliseconds: what a busy host's other processes do not add.
double threadCpuMilliseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// 500 pages of one page's compressed rows, each with its row's text or without.
double pdfMilliseconds(QSize size, const QByteArray &rows, bool withText, qint64 *bytes, double *cpuMs)
{
    const double cpuStart = threadCpuMilliseconds();
    const auto start = std::chrono::steady_clock::now();
    {
        StreamedPdf pdf;
        for (int i = 0; i < 500; ++i) {
            const QString n = QString::number(i).rightJustified(4, QLatin1Char('0'));
            const LabelSheet sheet{QStringLiteral("3A12") + n + QStringLiteral("001AXXXX"), QStringLiteral("3B12") + n + QLatin1Char('Y'),
                                   QStringLiteral("Row ") + n, QStringLiteral("Row %1").arg(i + 3)};
            pdf.addPage(size, rows, withText ? sheetTextLayer(sheet) : PdfPageText());
        }
        pdf.finish(QStringLiteral("text-layer.pdf"));
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    *cpuMs += threadCpuMilliseconds() - cpuStart;
    *bytes = QFileInfo(QStringLiteral("text-layer.pdf")).size();
    return ms;
}

void TextLayer500(benchmark::State &state)
{
    SheetPreviewer previewer;
    const QByteArray rows = deflateGreyRows(
        previewer.compose({QStringLiteral("3A123001001AXXXX"), QStringLiteral("3A123001Y"), QStringLiteral("Y")},
                          kBatchCellSymbolSize)
            .page);
    double with = 0, without = 0, withCpu = 0, withoutCpu = 0;
    qint64 withBytes = 0, withoutBytes = 0;
    for (auto _ : state) {
        without += pdfMilliseconds(kPageSize, rows, false, &withoutBytes, &withoutCpu);
        with += pdfMilliseconds(kPageSize, rows, true, &withBytes, &withCpu);
    }
    const double n = double(state.iterations());
    state.counters["with_text_ms"] = with / n;
    state.counters["without_text_ms"] = without / n;
    state.counters["text_ms"] = (with - without) / n;
    state.counters["text_cpu_ms"] = (withCpu - withoutCpu) / n;
    state.counters["text_bytes"] = double(withBytes - withoutBytes);
    state.counters["text_bytes_per_page"] = double(withBytes - withoutBytes) / 500;
    state.counters["text_size_percent"] = 100.0 * double(withBytes - withoutBytes) / double(withBytes);
}
BENCHMARK(TextLayer500)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// The text layer's own work for 500 pages (measuring the strings, encoding them, the font, the
// outline), without the noise of writing 200 MB of page images: pages of one pixel, with their
// text or without, alternately.
void TextLayerWork500(benchmark::State &state)
{
    QImage pixel(1, 1, QImage::Format_Grayscale8);
    pixel.fill(255);
    const QByteArray rows = deflateGreyRows(pixel);
    double withCpu = 0, withoutCpu = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        pdfMilliseconds(QSize(1, 1), rows, false, &bytes, &withoutCpu);
        pdfMilliseconds(QSize(1, 1), rows, true, &bytes, &withCpu);
    }
    state.counters["text_cpu_ms"] = (withCpu - withoutCpu) / double(state.iterations());
}
BENCHMARK(TextLayerWork500)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ProgramFonts::pin();
    QApplication app(argc, argv);
    QTemporaryDir work;
    for (const char *file : {"background.png", "icon.ico", "logo-nuvrel.png"})
        QFile::copy(QStringLiteral(ORVELA_RESOURCES_DIR "/") + QLatin1String(file), work.filePath(QLatin1String(file)));
    QDir::setCurrent(work.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QDir::setCurrent(QDir::tempPath());
    return 0;
}
