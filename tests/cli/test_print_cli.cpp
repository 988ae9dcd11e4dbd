// orvela-cli print, calibration-sheet and --print as processes against the private CUPS: exit
// status, status lines, the job line on standard error, and what the virtual printer received.
#include "../print/PrintProbe.h"

#include "bin/PrinterCalibration.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace printprobe;
using Kind = VirtualPrinter::Kind;

namespace {

ProcessResult cli(const QStringList &args)
{
    return runProcess(kCli, args, QDir::currentPath());
}

// Status lines without their time stamps.
QStringList statusLines(const QString &out)
{
    QStringList lines;
    for (const QString &line : out.split('\n', Qt::SkipEmptyParts))
        lines << line.mid(20);
    return lines;
}

QString acceptedLine(const QString &printer, const QString &out)
{
    const auto m = QRegularExpression("Print job (" + QRegularExpression::escape(printer) + "-\\d+) accepted").match(out);
    return m.hasMatch() ? QStringLiteral("orvela-cli: printer %1 accepted job %2\n").arg(printer, m.captured(1)) : QString();
}

// The delivered PDF's path, which single and batch write as a line of its own on standard error.
QString deliveredPdf(const QString &err)
{
    for (const QString &line : err.split('\n', Qt::SkipEmptyParts)) {
        if (line.endsWith(QLatin1String(".pdf")) && QFileInfo(line).isAbsolute())
            return line;
    }
    return {};
}

class PrintCommandLine : public ::testing::Test {
protected:
    ScopedWorkDir work;
    QTemporaryDir out;
};

TEST_F(PrintCommandLine, UsageErrorsGiveExitStatusTwoAndPrintNothing)
{
    const QStringList cases[] = {
        {"print"},
        {"print", "a.pdf", "b.pdf"},
        {"print", "a.pdf", "--copies", "0"},
        {"print", "a.pdf", "--copies", "1000"},
        {"print", "a.pdf", "--copies", "two"},
        {"print", "a.pdf", "--pages", "3-1"},
        {"print", "a.pdf", "--pages", "0"},
        {"print", "a.pdf", "--pages", "first"},
        {"print", "a.pdf", "--printer"},
        {"calibration-sheet", "extra"},
        {"single", "--folder", ".", "--remembered", "--printer", "office"},
        {"batch", "plates.xlsx", "--printer", "office"},
    };
    for (const QStringList &args : cases) {
        const ProcessResult r = cli(args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << args.join(' ').toStdString();
        EXPECT_TRUE(isUsageError(r.err)) << r.err.toStdString();
    }
    EXPECT_TRUE(cli({"--help"}).out.contains("print FILE.pdf [--printer NAME] [--copies N] [--pages A-B]"));
}

class PrintCommandLineWithCups : public PrintCommandLine {
protected:
    void SetUp() override { SKIP_WITHOUT_CUPS(); }
};

TEST_F(PrintCommandLineWithCups, PrintSendsTheChosenPagesAndCopiesAndNamesTheJob)
{
    VirtualPrinter printer(Kind::LabelSheet);
    ASSERT_PRINTER_RUNS(printer);
    const QString pdf = batchPdf(out.path(), 3);
    ASSERT_FALSE(pdf.isEmpty());

    const ProcessResult r = cli({"print", pdf, "--printer", printer.name(), "--copies", "3", "--pages", "2"});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    const QStringList lines = statusLines(r.out);
    ASSERT_EQ(lines.size(), 2) << r.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith(">>> System: Printing plates.pdf on " + printer.name() + ": page 2 of 3, 3 copies, on "))
        << lines[0].toStdString();
    EXPECT_EQ(r.err, acceptedLine(printer.name(), r.out));
    const QList<ReceivedJob> jobs = printer.waitForJobs(1);
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(pageCount(jobs[0].pdf), 1);
    EXPECT_EQ(jobs[0].attributes.value("IPP_COPIES"), "3");
    EXPECT_EQ(readSymbol(raster(jobs[0].pdf), symbolBoxes()[0].adjusted(-12, -12, 12, 12)),
              readSymbol(raster(pdf, 2), symbolBoxes()[0].adjusted(-12, -12, 12, 12)));
}

// Every refusal: exit status 1, the error line naming the printer and why, no job.
TEST_F(PrintCommandLineWithCups, RefusedPrintsGiveExitStatusOneAndTheErrorLine)
{
    VirtualPrinter printer(Kind::Office);
    ASSERT_PRINTER_RUNS(printer);
    const QString pdf = singleLabelPdf(out.path());
    const QString name = QFileInfo(pdf).fileName();

    ProcessResult r = cli({"print", pdf, "--printer", "no-such-printer"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(statusLines(r.out), QStringList{">>> ERROR: Cannot print " + name + " on no-such-printer: unknown printer"});

    r = cli({"print", QDir(out.path()).filePath("gone.pdf"), "--printer", printer.name()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.contains("Cannot print gone.pdf on " + printer.name() + ": the file is gone")) << r.out.toStdString();

    r = cli({"print", pdf});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.contains("Cannot print " + name + ": no default printer is set")) << r.out.toStdString();

    printer.stop();
    r = cli({"print", pdf, "--printer", printer.name()});
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_EQ(statusLines(r.out).size(), 1);
    EXPECT_TRUE(statusLines(r.out)[0].startsWith(">>> ERROR: Cannot print " + name + " on " + printer.name()
                                                 + ": the printer is stopped (Paused)"))
        << r.out.toStdString();
    EXPECT_FALSE(r.err.contains("accepted"));
    EXPECT_EQ(printer.queuedJobs(), QStringList());

    r = cli({"calibration-sheet", "--printer", printer.name()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.contains("Cannot print the calibration sheet on " + printer.name() + ": the printer is stopped"));
}

TEST_F(PrintCommandLineWithCups, WithoutPrinterTheDefaultPrinterPrints)
{
    VirtualPrinter printer(Kind::Office);
    ASSERT_PRINTER_RUNS(printer);
    const QString pdf = singleLabelPdf(out.path());
    qputenv("LPDEST", printer.name().toUtf8());
    const ProcessResult r = cli({"print", pdf});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    EXPECT_EQ(r.err, acceptedLine(printer.name(), r.out));
    EXPECT_EQ(printer.waitForJobs(1).size(), 1);
}

// The calibration stored in the working folder's settings file reaches the page.
TEST_F(PrintCommandLineWithCups, CalibrationSheetUsesTheStoredCalibration)
{
    VirtualPrinter printer(Kind::LabelSheet);
    ASSERT_PRINTER_RUNS(printer);
    const PrinterCalibration stored{1, -0.5, 100, 100};
    PrinterCalibrations(QStringLiteral("Orvela_Tessaroon.ini")).save(printer.name(), stored);

    const ProcessResult r = cli({"calibration-sheet", "--printer", printer.name()});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Printing the calibration sheet on " + printer.name() + ": 1 page, 1 copy, on "));
    EXPECT_TRUE(r.out.contains("calibrated: " + stored.describe())) << r.out.toStdString();
    const QList<ReceivedJob> jobs = printer.waitForJobs(1);
    ASSERT_EQ(jobs.size(), 1);
    const QPointF a = crosshairMm(raster(jobs[0].pdf), QPointF(1, -0.5) + QPointF(15, 15));
    EXPECT_NEAR(a.x(), 16, 0.2);
    EXPECT_NEAR(a.y(), 14.5, 0.2);
}

// --print after single and batch: the delivered PDF goes to the printer; a refused job turns the
// exit status to 1 while the PDF stays delivered.
TEST_F(PrintCommandLineWithCups, SingleAndBatchPrintWhatTheyDelivered)
{
    VirtualPrinter printer(Kind::LabelSheet);
    ASSERT_PRINTER_RUNS(printer);
    ProcessResult r = cli({"single", "--folder", out.path(), "--remembered", "--print", "--printer", printer.name()});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    const QString single = deliveredPdf(r.err);
    EXPECT_TRUE(QFileInfo(single).isFile()) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Printing " + QFileInfo(single).fileName() + " on " + printer.name())) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains(acceptedLine(printer.name(), r.out)));

    const QString book = QDir(out.path()).filePath("plates.xlsx");
    writeLabelWorkbook(book, validRows(2));
    r = cli({"batch", book, "--print", "--printer", printer.name()});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    const QList<ReceivedJob> jobs = printer.waitForJobs(2);
    ASSERT_EQ(jobs.size(), 2);
    EXPECT_EQ(pageCount(jobs[0].pdf), 1);
    EXPECT_EQ(pageCount(jobs[1].pdf), 2);

    printer.stop();
    r = cli({"single", "--folder", out.path(), "--remembered", "--print", "--printer", printer.name()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(QFileInfo(deliveredPdf(r.err)).isFile()) << "the PDF is delivered all the same";
    EXPECT_TRUE(r.out.contains(": the printer is stopped")) << r.out.toStdString();
}

} // namespace
