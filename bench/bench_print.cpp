// Printing the 500-row batch PDF (500 label sheets, about 200 MB) to a virtual printer of a
// private CUPS (tools/cups-test-server.sh, started and stopped by this program):
//  - Spool500: time until CUPS has accepted the job (the PDF read, laid out and sent), until
//    the printer holds it, and the job's size;
//  - Spool500Command: the same through `orvela-cli print`, with that process's peak memory;
//  - WindowWhileSpooling: the window's GUI thread while it prints the PDF: its longest time
//    without turning to its events (a 1 ms timer measures the gaps), and how much of that gap the
//    thread itself was working (its CPU time): the rest is the machine's other work; and the
//    longest stretch the thread worked between two ticks.
// The printer offers the label sheet's own size, as a label printer would.
#include "BenchSupport.h"
#include "app/orvela_Mainwindow.h"
#include "bin/PrinterCalibration.h"
#include "data/barcodeData.h"
#include "flows/BatchPass.h"
#include "print/PrintFlow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

QString g_printer;    // the virtual printer's queue
QString g_jobsFolder; // where it keeps its jobs
QString g_pdf;        // the 500-page PDF

QString runScript(const QStringList &args)
{
    QProcess script;
    script.start(QStringLiteral("bash"), QStringList{QStringLiteral(ORVELA_CUPS_SCRIPT)} + args);
    script.waitForFinished(120000);
    if (script.exitCode() != 0)
        throw std::runtime_error("cups-test-server.sh " + args.join(' ').toStdString() + ": "
                                 + script.readAllStandardError().toStdString());
    return QString::fromUtf8(script.readAllStandardOutput()).trimmed();
}

// Waits until the printer holds the job and removes it (200 MB each).
void waitForTheJobAndDropIt()
{
    QDir jobs(g_jobsFolder);
    while (jobs.entryList({QStringLiteral("*.ipp")}, QDir::Files).isEmpty())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (const QString &name : jobs.entryList(QDir::Files))
        jobs.remove(name);
}

// CPU time of the calling thread in milliseconds.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void Spool500(benchmark::State &state)
{
    QuietMaster master;
    PrintRequest request;
    request.printer = g_printer;
    std::vector<double> accepted, received;
    qint64 bytes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const PrintResult result = printPdf(master, g_pdf, request, PrinterCalibrations());
        if (!result.accepted)
            throw std::runtime_error("the job was not accepted");
        accepted.push_back(seconds(start));
        waitForTheJobAndDropIt();
        received.push_back(seconds(start));
        bytes = result.bytes;
    }
    state.counters["accepted_s"] = median(accepted);
    state.counters["received_s"] = median(received);
    state.counters["job_MiB"] = double(bytes) / (1 << 20);
    state.counters["pdf_MiB"] = double(QFileInfo(g_pdf).size()) / (1 << 20);
}
BENCHMARK(Spool500)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

void Spool500Command(benchmark::State &state)
{
    std::vector<double> accepted;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QProcess cli;
        cli.start(QStringLiteral(ORVELA_CLI_PATH), {QStringLiteral("print"), g_pdf, QStringLiteral("--printer"), g_printer});
        cli.waitForFinished(600000);
        if (cli.exitCode() != 0)
            throw std::runtime_error("orvela-cli print: " + cli.readAllStandardOutput().toStdString());
        accepted.push_back(seconds(start));
        waitForTheJobAndDropIt();
    }
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children); // the largest child so far: orvela-cli print
    state.counters["accepted_s"] = median(accepted);
    state.counters["peak_MiB"] = double(children.ru_maxrss) / 1024.0;
}
BENCHMARK(Spool500Command)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

void WindowWhileSpooling(benchmark::State &state)
{
    QMainWindow window;
    orvela_Mainwindow controller;
    controller.setupUi(&window);
    controller.choosePrint = [](const QString &, int) {
        PrintRequest request;
        request.printer = g_printer;
        return std::optional<PrintRequest>(request);
    };
    controller.pdfDelivered(g_pdf);
    QCoreApplication::processEvents();
    double longest = 0, longestWorking = 0, mostWorking = 0, total = 0;
    for (auto _ : state) {
        QElapsedTimer gap;
        double cpuAtTick = threadCpuMs();
        QTimer tick;
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const double wall = double(gap.nsecsElapsed()) / 1e6;
            const double cpu = threadCpuMs() - cpuAtTick;
            mostWorking = std::max(mostWorking, cpu);
            if (wall > longest) {
                longest = wall;
                longestWorking = cpu;
            }
            gap.restart();
            cpuAtTick = threadCpuMs();
        });
        const auto start = std::chrono::steady_clock::now();
        gap.start();
        tick.start();
        controller.printLastPdf();
        while (controller.isPrinting())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        tick.stop();
        total = seconds(start);
        waitForTheJobAndDropIt();
    }
    state.counters["longest_gap_ms"] = longest;
    state.counters["of_it_working_ms"] = longestWorking;
    state.counters["longest_working_ms"] = mostWorking; // the longest stretch of its own work
    state.counters["print_s"] = total;
}
BENCHMARK(WindowWhileSpooling)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir work;
    QTemporaryDir cups;
    for (const QString &name : {QStringLiteral("background.png"), QStringLiteral("icon.ico"),
                                QStringLiteral("logo-nuvrel.png"), QStringLiteral("user_manual.html")})
        QFile::copy(QStringLiteral(ORVELA_RESOURCES_DIR "/") + name, work.filePath(name));
    QFile::copy(QStringLiteral(ORVELA_BENCH_DIR "/fixtures/batch_500.xlsx"), work.filePath("batch_500.xlsx"));
    QDir::setCurrent(work.path());
    int status = 0;
    try {
        runScript({QStringLiteral("start"), cups.path()});
        QFile env(cups.filePath(QStringLiteral("env")));
        if (!env.open(QIODevice::ReadOnly)) {
            QFile why(cups.filePath(QStringLiteral("unavailable")));
            why.open(QIODevice::ReadOnly);
            throw std::runtime_error(why.readAll().toStdString());
        }
        for (const QByteArray &line : env.readAll().split('\n')) {
            if (line.contains('='))
                qputenv(line.left(line.indexOf('=')).constData(), line.mid(line.indexOf('=') + 1));
        }
        g_printer = QStringLiteral("bench-labels");
        g_jobsFolder = runScript({QStringLiteral("add-printer"), cups.path(), g_printer, QStringLiteral("labels")});

        QDir().mkdir(QStringLiteral("out"));
        QuietMaster master;
        ImageHandler composer(&master);
        BarcodeData record(&master, QStringLiteral("batch_500.xlsx"));
        if (runBatchPass(master, record, composer, {QStringLiteral("batch_500.pdf"), QStringLiteral("out")})
            != BatchOutcome::Delivered)
            throw std::runtime_error("the batch made no PDF");
        g_pdf = QDir(QStringLiteral("out")).absoluteFilePath(QStringLiteral("batch_500.pdf"));

        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_print: %s\n", e.what());
        status = 1;
    }
    runScript({QStringLiteral("stop"), cups.path()});
    QDir::setCurrent(QDir::tempPath());
    return status;
}
