// Cost of gathering page images into a PDF: time per page and peak memory for 1, 100 and 500
// pages of a real composed label page (2760 x 2000 grey, written by the program's page writer).
// Peak memory is the process's high-water mark, so run one size per process to read it:
//   bench_pdf --benchmark_filter='/500/'
// rss_growth_MB is how far the assembly raised the mark above what making the page had reached.
#include "core/Master.h"
#include "render/ImageHandler.h"
#include "render/PdfGathering.h"
#include "render/ProgramFonts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

namespace {

// A master that hears nothing and holds no record.
class QuietMaster : public Master {
public:
    void status_write(const QString &, const QString &) override {}
    void ProgressUpdate(double) override {}
    double progressVal() const override { return 0; }
    bool onGenerate() const override { return true; }
    void pacingPause(int) override {}
};

// One label page as a batch run saves it, copied into a folder of the given number of pages.
QString pageFolder(int pages)
{
    static const QString page = [] {
        QuietMaster master;
        ImageHandler handler(&master);
        Mkdir(tmp_path());
        handler.composeSheet(QStringLiteral("0000"), QStringLiteral("3A123001001AXXXX"),
                             QStringLiteral("3A123001Y"), QStringLiteral("Batch 7, shelf 3"),
                             kBatchCellSymbolSize);
        QFile::rename(QDir(tmp_path()).filePath(QStringLiteral("IMG_0000.png")), QStringLiteral("page.png"));
        Rmdir(tmp_path());
        return QStringLiteral("page.png");
    }();
    const QString folder = QStringLiteral("pages_%1").arg(pages);
    if (!QFileInfo::exists(folder)) {
        QDir().mkdir(folder);
        for (int i = 0; i < pages; ++i)
            QFile::copy(page, folder + QStringLiteral("/IMG_%1.png").arg(i, 4, 10, QLatin1Char('0')));
    }
    return folder;
}

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// The whole step as a run does it: list the folder, check every page, write the document.
// The folder is not the temporary image folder, so it survives for the next iteration.
void BM_AssemblePdf(benchmark::State &state)
{
    const int pages = int(state.range(0));
    const QString folder = pageFolder(pages);
    QuietMaster master;
    const double peakBefore = peakMegabytes();
    for (auto _ : state)
        assemblePdf(master, folder, QStringLiteral("out.pdf"));
    state.counters["per_page"] = benchmark::Counter(double(pages), benchmark::Counter::kIsIterationInvariantRate
                                                                       | benchmark::Counter::kInvert);
    state.counters["page_KB"] = double(QFileInfo(QStringLiteral("page.png")).size()) / 1024.0;
    state.counters["pdf_MB"] = double(QFileInfo(QStringLiteral("out.pdf")).size()) / (1024.0 * 1024.0);
    state.counters["peak_rss_MB"] = peakMegabytes();
    state.counters["rss_growth_MB"] = peakMegabytes() - peakBefore;
}
BENCHMARK(BM_AssemblePdf)->Arg(1)->Arg(100)->Arg(500)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ProgramFonts::pin();
    QGuiApplication app(argc, argv);
    QTemporaryDir work;
    QFile::copy(QStringLiteral(ORVELA_RESOURCES_DIR "/background.png"), work.filePath(QStringLiteral("background.png")));
    QDir::setCurrent(work.path());

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    QDir::setCurrent(QDir::tempPath());
    return 0;
}
