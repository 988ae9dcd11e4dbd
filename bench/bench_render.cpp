// Costs of composing and saving label pages: one whole page, the batch loop, and each costly step.
#include "BenchSupport.h"
#include "core/Master.h"
#include "core/WorkerThread.h"
#include "output/Deflate.h"
#include "raster/GreyImage.h"
#include "render/ImageHandler.h"
#include "render/LabelText.h"
#include "render/SheetCanvas.h"
#include "raster/PageEnlarger.h"
#include "output/PngWriter.h"
#include "raster/Resampler.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>

namespace {

const QString kCell = QStringLiteral("3A123001001AXXXX");
const QString kBottle = QStringLiteral("3A123001Y");
const QString kUser = QStringLiteral("Batch 7, shelf 3");

QVector<LabelSheet> batchSheets(int rows)
{
    QVector<LabelSheet> sheets;
    for (int i = 0; i < rows; ++i)
        sheets.append({QStringLiteral("3A12%1001AXXXX").arg(i, 4, 10, QLatin1Char('0')),
                       QStringLiteral("3B12%1Y").arg(i, 4, 10, QLatin1Char('0')), kUser});
    return sheets;
}

// Hears the pages and does nothing with them.
struct IgnoredPages : PageLoopListener {
    void pageWritten(int, int) override {}
};

// Steps 1 to 6 of the label sheet sequence: the working canvas, not yet enlarged or saved.
void drawWorkingSheet(ImageHandler &handler)
{
    handler.loadBackground(QStringLiteral("0000"));
    handler.resizeImage();
    handler.pasteBarcode(kCell, kBatchCellSymbolSize, barcode_cell1_pos, 180);
    handler.pasteBarcode(kCell, kBatchCellSymbolSize, barcode_cell2_pos, -90);
    handler.pasteBarcode(kBottle, QSize(113, 113), barcode_bottle_pos, 0);
    handler.pasteBarcode(kBottle, QSize(108, 108), barcode_vial1_pos, -45);
    handler.pasteBarcode(kBottle, QSize(108, 108), barcode_vial2_pos, -45);
    handler.pasteText(kCell, text_cell_pos);
    handler.pasteText(kUser, text_userinfo_pos);
    handler.pasteVerticalText(kBottle, text_bot_pos);
    handler.pasteVerticalText(kBottle, text_vial_1_pos);
    handler.pasteVerticalText(kBottle, text_vial_2_pos);
}

QImage workingSheet()
{
    QuietMaster master;
    ImageHandler handler(&master);
    drawWorkingSheet(handler);
    return handler.image();
}

// The composing half of a page: steps 1 to 7, without the PNG file.
void BM_PageComposeOnly(benchmark::State &state)
{
    QuietMaster master;
    ImageHandler handler(&master);
    for (auto _ : state) {
        drawWorkingSheet(handler);
        handler.resizeImage(kPageSize);
    }
}
BENCHMARK(BM_PageComposeOnly)->Unit(benchmark::kMillisecond);

void BM_PageComposeAndSave(benchmark::State &state)
{
    QuietMaster master;
    ImageHandler handler(&master);
    for (auto _ : state)
        handler.composeSheet(QStringLiteral("0000"), kCell, kBottle, kUser, kBatchCellSymbolSize);
}
BENCHMARK(BM_PageComposeAndSave)->Unit(benchmark::kMillisecond);

// The batch loop with its encoder thread; the time is per page.
void BM_BatchLoopPerPage(benchmark::State &state)
{
    const int pages = int(state.range(0));
    QuietMaster master;
    const QVector<LabelSheet> sheets = batchSheets(pages);
    IgnoredPages listener;
    ImageHandler handler(&master);
    for (auto _ : state)
        benchmark::DoNotOptimize(handler.generate_Image(sheets, listener));
    state.SetItemsProcessed(state.iterations() * pages);
}
BENCHMARK(BM_BatchLoopPerPage)->Arg(50)->MinTime(3.0)->Unit(benchmark::kMillisecond)->UseRealTime();
// A full-size batch, once: the number to hold against the run's time budget.
BENCHMARK(BM_BatchLoopPerPage)->Arg(500)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResizeSheet4x(benchmark::State &state)
{
    const QImage sheet = workingSheet();
    for (auto _ : state)
        benchmark::DoNotOptimize(resampleGrey(sheet, kPageSize, ResampleFilter::Bicubic));
}
BENCHMARK(BM_ResizeSheet4x)->Unit(benchmark::kMillisecond);

// The page enlargement of a batch: only what differs from the template, or from the buffer's
// previous page, is enlarged again (two distinct sheets in turn on three buffers, as in a pass).
void BM_EnlargeChangedParts(benchmark::State &state)
{
    QuietMaster master;
    ImageHandler handler(&master);
    const QImage templateSheet = resampleGrey(loadGreyCached(QStringLiteral("background.png")), kWorkingSize,
                                              ResampleFilter::Bicubic);
    handler.composeSheet(QStringLiteral("0000"), kCell, kBottle, kUser, kBatchCellSymbolSize);
    QImage sheets[2];
    for (int i = 0; i < 2; ++i) {
        handler.loadBackground(QStringLiteral("0000"));
        handler.resizeImage();
        handler.pasteBarcode(i ? kCell : QStringLiteral("3B999999002CYZ"), kBatchCellSymbolSize, barcode_cell1_pos, 180);
        handler.pasteText(i ? kUser : QStringLiteral("Another row"), text_userinfo_pos);
        handler.pasteVerticalText(kBottle, text_bot_pos);
        sheets[i] = handler.image();
    }
    PageEnlarger enlarger(templateSheet, kPageSize, 3);
    int i = 0;
    for (auto _ : state)
        enlarger.release(enlarger.enlarge(sheets[i++ % 2]));
}
BENCHMARK(BM_EnlargeChangedParts)->Unit(benchmark::kMillisecond);

void BM_SymbolScaleLanczos(benchmark::State &state)
{
    barcode symbol;
    symbol.drawBarcode(kCell);
    const QImage turned = turnGrey(symbol.img, -45);
    const QImage &source = state.range(0) == 0 ? symbol.img : turned;
    const QSize size = state.range(0) == 0 ? kBatchCellSymbolSize : QSize(108, 108);
    for (auto _ : state)
        benchmark::DoNotOptimize(resampleGrey(source, size, ResampleFilter::Lanczos3));
}
BENCHMARK(BM_SymbolScaleLanczos)->Arg(0)->Arg(45)->Unit(benchmark::kMicrosecond);

void BM_SymbolTurn(benchmark::State &state)
{
    barcode symbol;
    symbol.drawBarcode(kCell);
    for (auto _ : state)
        benchmark::DoNotOptimize(turnGrey(symbol.img, double(state.range(0))));
}
BENCHMARK(BM_SymbolTurn)->Arg(180)->Arg(-90)->Arg(-45)->Unit(benchmark::kMicrosecond);

void BM_SymbolEncodeWithFile(benchmark::State &state)
{
    barcode symbol;
    for (auto _ : state) {
        symbol.drawBarcode(kCell);
        symbol.removeImage();
    }
}
BENCHMARK(BM_SymbolEncodeWithFile)->Unit(benchmark::kMicrosecond);

void BM_TextLine(benchmark::State &state)
{
    QImage sheet = workingSheet();
    for (auto _ : state)
        drawTextLine(sheet, kCell, text_cell_pos, 24);
}
BENCHMARK(BM_TextLine)->Unit(benchmark::kMicrosecond);

void BM_VerticalStrip(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(verticalTextStrip(kBottle));
}
BENCHMARK(BM_VerticalStrip)->Unit(benchmark::kMicrosecond);

// Filtering and deflating one page's rows, the costlier half of a page.
void BM_DeflatePage(benchmark::State &state)
{
    const QImage page = resampleGrey(workingSheet(), kPageSize, ResampleFilter::Bicubic);
    qint64 bytes = 0;
    for (auto _ : state)
        bytes = deflateGreyRows(page).size();
    state.counters["bytes"] = double(bytes);
    state.SetLabel(deflateImplementation());
}
BENCHMARK(BM_DeflatePage)->Unit(benchmark::kMillisecond);

// The pages of a batch compressed as the page pipeline does it: in bands, those that are the
// template's taken from the first page that had them; on one thread (0) or shared with a helper
// thread (1). The time is per page; kept_share is the share of rows not compressed again.
void BM_DeflateBatchPages(benchmark::State &state)
{
    const QVector<LabelSheet> sheets = batchSheets(20);
    const QImage templateSheet = loadGreyCached(QStringLiteral("background.png"));
    PageEnlarger enlarger(resampleGrey(templateSheet, kWorkingSize, ResampleFilter::Bicubic), kPageSize, 3);
    SheetCanvas canvas([](const QString &) {});
    QList<QImage> drawn;
    for (const LabelSheet &sheet : sheets) {
        canvas.drawWorkingSheet(templateSheet, sheet, kBatchCellSymbolSize, ReadBackCheck{false, {}});
        drawn << canvas.image().copy();
    }
    std::unique_ptr<TemplateBands> kept;
    HelperThread helper;
    const bool shared = state.range(0) == 1;
    qint64 bytes = 0;
    int pages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        PageEnlarger::Page *page = enlarger.enlarge(drawn[pages % drawn.size()]);
        state.ResumeTiming();
        if (!kept)
            kept = std::make_unique<TemplateBands>(page->image.height(), &page->sameAsTemplate, &page->image);
        PageDeflate deflate(page->image, page->sameAsTemplate, *kept);
        const auto compress = [&deflate](int band) { deflate.compress(band); };
        if (shared) {
            helper.forEach(deflate.bandCount(), compress);
        } else {
            for (int band = 0; band < deflate.bandCount(); ++band)
                compress(band);
        }
        bytes += deflate.join().size();
        ++pages;
        enlarger.release(page);
    }
    state.counters["bytes"] = double(bytes) / pages;
    state.counters["kept_share"] = double(kept->reusedRows()) / (double(pages) * kPageSize.height());
    state.SetLabel(deflateImplementation());
}
BENCHMARK(BM_DeflateBatchPages)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PngEncodePage(benchmark::State &state)
{
    const QImage page = resampleGrey(workingSheet(), kPageSize, ResampleFilter::Bicubic);
    const QString path = QStringLiteral("bench_page.png");
    for (auto _ : state)
        writePng(page, path);
    state.counters["bytes"] = double(QFile(path).size());
}
BENCHMARK(BM_PngEncodePage)->Unit(benchmark::kMillisecond);

void BM_BackgroundLoad(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(loadGrey(QStringLiteral("background.png")));
}
BENCHMARK(BM_BackgroundLoad)->Unit(benchmark::kMicrosecond);

// What each sheet pays for the template once it has been decoded: reading and comparing the file.
void BM_BackgroundLoadCached(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(loadGreyCached(QStringLiteral("background.png")));
}
BENCHMARK(BM_BackgroundLoadCached)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return runBenchmarksInWorkFolder(argc, argv);
}
