// orvela-cli print, calibration-sheet and --print as processes against the private CUPS: exit
// status, status lines, the job line on standard error, and what the virtual printer received.
#include "../print/PrintProbe.h"

#include "bin/PrinterCalibration.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace printprobe;
using Kind = VirtualPrinter::Kind;

namespace {

// The child starts in the test's current folder, read afresh on each call, so the settings file
// and label register that tests reach by relative path are the ones the tool uses. Tests set
// CUPS_SERVER or LPDEST with qputenv before calling, because the child gets its environment from
// this process.
ProcessResult cli(const QStringList &args)
{
    return runProcess(kCli, args, QDir::currentPath());
}

// Status lines without their time stamps.
QStringList statusLines(const QString &out)
{
    QStringList lines;
    // The stamp is cut by width, not parsed: 20 characters go and the rest is expected to begin at
    // ">>> ". A line of 20 characters or fewer stays in the list as an empty entry and still
    // counts in size().
    for (const QString &line : out.split('\n', Qt::SkipEmptyParts))
        lines << line.mid(20);
    return lines;
}

// Derives the expected standard error line from the job id the tool reported on standard output,
// so the two streams are checked against each other. For printer "office", "Print job office-12
// accepted" gives "orvela-cli: printer office accepted job office-12" with a line break.
QString acceptedLine(const QString &printer, const QString &out)
{
    // The bare parentheses capture the job id and match no text of their own. The printer's name
    // is escaped because characters such as a dot or a plus would otherwise act as pattern syntax.
    const auto m = QRegularExpression("Print job (" + QRegularExpression::escape(printer) + "-\\d+) accepted").match(out);
    return m.hasMatch() ? QStringLiteral("orvela-cli: printer %1 accepted job %2\n").arg(printer, m.captured(1)) : QString();
}

// The delivered PDF's path, which single and batch write as a line of its own on standard error.
QString deliveredPdf(const QString &err)
{
    // Takes the first line that both ends in ".pdf" and is an absolute path, which passes over
    // messages that merely mention a file name. With none, the empty result makes the callers'
    // isFile() checks fail.
    for (const QString &line : err.split('\n', Qt::SkipEmptyParts)) {
        if (line.endsWith(QLatin1String(".pdf")) && QFileInfo(line).isAbsolute())
            return line;
    }
    return {};
}

// GoogleTest builds a new fixture for each test. PDFs, workbooks and sockets go into out, a
// temporary folder deleted with the fixture, while settings and the label register belong to the
// current folder.
class PrintCommandLine : public ::testing::Test {
protected:
    ScopedWorkDir work;
    QTemporaryDir out;
};

// Neither a.pdf nor plates.xlsx is created here, so status 2 has to come from the arguments alone.
// Status 1 is kept for well-formed commands whose print is refused.
TEST_F(PrintCommandLine, UsageErrorsGiveExitStatusTwoAndPrintNothing)
{
    // The cases cover a missing or surplus file, copies of 0 and 1000, a reversed range, page 0
    // (pages count from 1) and an option without its value. The last four give single or batch a
    // --printer or --paper without the --print it belongs to.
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
        {"single", "--folder", ".", "--remembered", "--paper", "A4"},
        {"batch", "plates.xlsx", "--paper", "A4"},
    };
    for (const QStringList &args : cases) {
        const ProcessResult r = cli(args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << args.join(' ').toStdString();
        EXPECT_TRUE(isUsageError(r.err)) << r.err.toStdString();
    }
    const QString help = cli({"--help"}).out;
    EXPECT_TRUE(help.contains("print FILE.pdf [--printer NAME] [--copies N] [--pages A-B]"));
    // Where sheets land and how to calibrate on the right paper.
    EXPECT_TRUE(help.contains("its top-left corner lies at the bottom-left corner of the printable area")) << help.toStdString();
    EXPECT_TRUE(help.contains("without --paper, the queue's default paper")) << help.toStdString();
    EXPECT_TRUE(help.contains("Calibrate on the paper the labels are printed on")) << help.toStdString();
}

// A print system at an address that does not answer: a socket that takes connections (into its
// queue) and never reads or answers them.
class SilentSocket {
public:
    explicit SilentSocket(const QString &path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // Zeroing the address supplies the NUL that ends the path, since the copy below brings
        // only the name's own bytes.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::copy(name.begin(), name.end(), address.sun_path);
        // Listening without ever calling accept is enough: the kernel completes a client's connect
        // by placing it in the backlog, so the client gets through and then waits for a reply. The
        // chain stops at the first failing call and leaves ok() false, which tests must assert
        // before relying on the socket.
        m_ok = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
               && ::listen(m_fd, 16) == 0;
    }
    // Closes the descriptor but leaves the socket's file in place; the tests put it in their
    // temporary folder, which is removed after this object is gone.
    ~SilentSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_ok; }

private:
    // The value -1 is also what socket() returns on failure, so the destructor's one check covers
    // both states.
    int m_fd = -1;
    bool m_ok = false;
};

struct UnreachableCase {
    const char *name;
    const char *server; // CUPS_SERVER; "silent": a SilentSocket
    // A fragment looked for within the last status line, not the whole line.
    const char *reason;
};

// GoogleTest finds this overload through the type's namespace. Without it, a failing case would be
// shown as the raw bytes of the struct.
void PrintTo(const UnreachableCase &c, std::ostream *os)
{
    *os << c.name;
}

// Three distinct ways to fail: no socket file to connect to, a loopback port that refuses because
// nothing listens there, and a connection that succeeds but brings no answer. The first two expect
// the system's own error text in the message.
const UnreachableCase kUnreachable[] = {
    {"MissingSocket", "/nonexistent-folder/cups.sock",
     "the print system (CUPS at /nonexistent-folder/cups.sock) cannot be reached (No such file or directory)"},
    {"ClosedPort", "127.0.0.1:1", "the print system (CUPS at 127.0.0.1:1) cannot be reached (Connection refused)"},
    {"SocketThatNeverAnswers", "silent", "is unreachable: it did not answer within 15 seconds"},
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one PrintCommandLine already has.
class UnreachablePrintSystem : public PrintCommandLine, public ::testing::WithParamInterface<UnreachableCase> {};

// Named as unreachable, never as an unknown printer, within a bounded wait that is said.
TEST_P(UnreachablePrintSystem, IsNamedWithinABoundedWait)
{
    const UnreachableCase &c = GetParam();
    // Wrapping in QByteArray compares the text; comparing the two const char pointers would
    // compare addresses.
    const bool silent = QByteArray(c.server) == "silent";
    const QString socketPath = QDir(out.path()).filePath("cups.sock");
    // Created in all three cases, though only the silent one points CUPS_SERVER at it.
    const SilentSocket listener(socketPath);
    ASSERT_TRUE(listener.ok());
    qputenv("CUPS_SERVER", silent ? QFile::encodeName(socketPath) : QByteArray(c.server));
    // The file plates.pdf does not exist, so the reasons expected below also show that an
    // unreachable print system is reported ahead of a missing file.
    const ProcessResult r = cli({"print", "plates.pdf", "--printer", "office"});
    EXPECT_EQ(r.exitCode, 1) << r.out.toStdString() << r.err.toStdString();
    const QStringList lines = statusLines(r.out);
    // Has to be an ASSERT, because last() and first() below must not be called on an empty list.
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().startsWith(">>> ERROR: Cannot print plates.pdf on office: ")) << r.out.toStdString();
    EXPECT_TRUE(lines.last().contains(c.reason)) << r.out.toStdString();
    // Only the silent server makes the tool wait, so only there is the warning expected, and as
    // the first line, ahead of the closing error.
    if (silent) {
        EXPECT_EQ(lines.first(), ">>> Warning: Waiting for the print system (CUPS at " + socketPath
                                     + ") to answer, for at most 15 seconds");
    }
}

// The case's name becomes the test's suffix, as in
// Servers/UnreachablePrintSystem.IsNamedWithinABoundedWait/ClosedPort. GoogleTest needs these
// names to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Servers, UnreachablePrintSystem, ::testing::ValuesIn(kUnreachable),
                         [](const auto &info) { return std::string(info.param.name); });

// A stop signal ends the wait at once, with the signal's exit status.
TEST_F(PrintCommandLine, StopSignalEndsTheWaitForThePrintSystem)
{
    const QString socketPath = QDir(out.path()).filePath("cups.sock");
    const SilentSocket listener(socketPath);
    ASSERT_TRUE(listener.ok());
    qputenv("CUPS_SERVER", QFile::encodeName(socketPath));
    // Driven by QProcess directly, because the signal has to be sent while the tool is still
    // running, whereas runProcess hands back a finished result.
    QProcess process;
    process.start(kCli, {"print", "plates.pdf", "--printer", "office"});
    ASSERT_TRUE(process.waitForStarted());
    // From here on this buffer hides the fixture's folder of the same name, which is why
    // socketPath is worked out above.
    QByteArray out;
    // The signal may go out only once the tool says it is waiting; sent earlier, it could arrive
    // before the wait has begun. Output is accumulated because the text can be split across reads,
    // and the loop ends when nothing comes for 20 seconds or the process exits.
    while (!out.contains("Waiting for the print system") && process.waitForReadyRead(20000))
        out += process.readAllStandardOutput();
    ASSERT_TRUE(out.contains("Waiting for the print system")) << out.toStdString();
    process.terminate(); // SIGTERM
    // Well before the wait's own end: the stop ended it, as the exit status and the line say.
    ASSERT_TRUE(process.waitForFinished(10000));
    // NormalExit shows that the tool handled SIGTERM and returned by itself; a process killed by
    // the signal would be reported as CrashExit. The status follows the shell convention of 128
    // plus the signal number: 128 + 15 = 143.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 143);
    out += process.readAllStandardOutput();
    EXPECT_TRUE(out.contains("Cannot print plates.pdf on office: stopped while waiting for the print system"))
        << out.toStdString();
}

// The check sits in SetUp so that a skip keeps the test body from running. Tests that need no CUPS
// server use the base fixture and run regardless.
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

    // Of the three pages only page 2 should travel, so the received PDF has one page. The copies
    // arrive as the job's IPP_COPIES attribute of 3, not as repeated pages.
    const ProcessResult r = cli({"print", pdf, "--printer", printer.name(), "--copies", "3", "--pages", "2"});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    const QStringList lines = statusLines(r.out);
    ASSERT_EQ(lines.size(), 2) << r.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith(">>> System: Printing plates.pdf on " + printer.name() + ": page 2 of 3, 3 copies, on "))
        << lines[0].toStdString();
    // Full equality, not contains: a successful print writes nothing else to standard error.
    EXPECT_EQ(r.err, acceptedLine(printer.name(), r.out));
    const QList<ReceivedJob> jobs = printer.waitForJobs(1);
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(pageCount(jobs[0].pdf), 1);
    EXPECT_EQ(jobs[0].attributes.value("IPP_COPIES"), "3");
    // A page count of 1 would hold for any single page, so the symbol is read from both the
    // received page and page 2 of the source. The box is widened by 12 on each side before
    // reading.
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

    // The printer is running for the first three refusals, so each has its own cause: an unknown
    // name, a missing file, no default printer. It is stopped only afterwards, since a stopped
    // printer would be a further reason to refuse.
    ProcessResult r = cli({"print", pdf, "--printer", "no-such-printer"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(statusLines(r.out), QStringList{">>> ERROR: Cannot print " + name + " on no-such-printer: unknown printer"});

    r = cli({"print", QDir(out.path()).filePath("gone.pdf"), "--printer", printer.name()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.contains("Cannot print gone.pdf on " + printer.name() + ": the file is gone")) << r.out.toStdString();

    // Depends on no default being set; the next test sets LPDEST to get the opposite result.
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
    // An empty queue shows that the refusals left no job waiting to print once the printer
    // resumes.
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
    // CUPS takes the default destination from LPDEST, so the virtual printer becomes the default
    // for the child without changing the server's settings.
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
    // The relative name resolves against the current folder, which cli() also gives the child, and
    // the entry is stored under the printer's name. It must be saved before the sheet is printed.
    PrinterCalibrations(QStringLiteral("Orvela_Tessaroon.ini")).save(printer.name(), stored);

    const ProcessResult r = cli({"calibration-sheet", "--printer", printer.name()});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Printing the calibration sheet on " + printer.name() + ": 1 page, 1 copy, on "));
    EXPECT_TRUE(r.out.contains("calibrated: " + stored.describe())) << r.out.toStdString();
    const QList<ReceivedJob> jobs = printer.waitForJobs(1);
    ASSERT_EQ(jobs.size(), 1);
    // A cross nominally at (15, 15) mm should move by the stored offset (1, -0.5) to (16, 14.5).
    // The tolerance of 0.2 is smaller than either shift, so an uncalibrated sheet would fail on
    // both axes.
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
    // The count covers the printer's whole life, so it includes the job from single. That job
    // comes first with one page, and the batch of two rows follows with two.
    const QList<ReceivedJob> jobs = printer.waitForJobs(2);
    ASSERT_EQ(jobs.size(), 2);
    EXPECT_EQ(pageCount(jobs[0].pdf), 1);
    EXPECT_EQ(pageCount(jobs[1].pdf), 2);

    printer.stop();
    r = cli({"single", "--folder", out.path(), "--remembered", "--print", "--printer", printer.name()});
    EXPECT_EQ(r.exitCode, 1);
    // The path is read from this run's own standard error, so the tool must announce the PDF even
    // when the print is then refused.
    EXPECT_TRUE(QFileInfo(deliveredPdf(r.err)).isFile()) << "the PDF is delivered all the same";
    EXPECT_TRUE(r.out.contains(": the printer is stopped")) << r.out.toStdString();
}

// Each accepted job is in the working folder's label register with its CUPS job id: that of a
// recorded run's PDF with the run, the calibration sheet as such. A register that cannot take
// it leaves the job printed and says so.
TEST_F(PrintCommandLineWithCups, PrintJobsAreRecordedInTheLabelRegisterWithTheirJobIds)
{
    VirtualPrinter printer(Kind::LabelSheet);
    ASSERT_PRINTER_RUNS(printer);
    const QString book = QDir(out.path()).filePath("plates.xlsx");
    writeLabelWorkbook(book, validRows(2));
    const ProcessResult batch = cli({"batch", book, "--print", "--printer", printer.name()});
    ASSERT_EQ(batch.exitCode, 0) << batch.out.toStdString() << batch.err.toStdString();
    // Relies on batch writing its PDF beside the workbook under the same base name.
    const QString pdf = QDir(out.path()).filePath("plates.pdf");
    const ProcessResult print = cli({"print", pdf, "--printer", printer.name(), "--copies", "2", "--pages", "2"});
    ASSERT_EQ(print.exitCode, 0) << print.out.toStdString() << print.err.toStdString();
    const ProcessResult sheet = cli({"calibration-sheet", "--printer", printer.name()});
    ASSERT_EQ(sheet.exitCode, 0) << sheet.out.toStdString() << sheet.err.toStdString();
    EXPECT_EQ(print.err, acceptedLine(printer.name(), print.out)) << "nothing more said";

    const QString sha = fileSha256Of(pdf);
    const QStringList jobs = recordedPrintJobs(QDir::current().filePath("labels.sqlite"));
    ASSERT_EQ(jobs.size(), 3) << jobs.join('\n').toStdString();
    // Takes the paper from the tool's own status line: the text after the first ", on ", up to the
    // next comma. From "page 2 of 2, 2 copies, on A4, ..." this gives "A4"; the earlier " on "
    // before the printer's name has no comma and does not match.
    const QString paper = statusLines(print.out)[0].section(", on ", 1).section(',', 0, 0);
    // The fields are kind, printer, paper, pages, copies, job id, file hash and whether a run is
    // linked. Empty pages stand for the whole document. The later print of the same PDF also ends
    // in 1, while the calibration sheet has no hash and ends in 0.
    EXPECT_EQ(jobs[0], QStringList({"pdf", printer.name(), paper, "", "1", QString::number(acceptedJobId(printer.name(), batch.out)), sha, "1"}).join('|'));
    EXPECT_EQ(jobs[1], QStringList({"pdf", printer.name(), paper, "2", "2", QString::number(acceptedJobId(printer.name(), print.out)), sha, "1"}).join('|'));
    EXPECT_EQ(jobs[2], QStringList({"calibration", printer.name(), paper, "", "1", QString::number(acceptedJobId(printer.name(), sheet.out)), "", "0"}).join('|'));
    // Keeps the comparisons above from agreeing merely because both sides hold an id of 0.
    EXPECT_NE(acceptedJobId(printer.name(), sheet.out), 0);

    // The register is removed only after its rows have been read. A folder of the same name then
    // keeps SQLite from opening or creating the file.
    ASSERT_TRUE(QFile::remove("labels.sqlite"));
    ASSERT_TRUE(QDir().mkdir("labels.sqlite")); // no file the register can be
    const ProcessResult unrecorded = cli({"print", pdf, "--printer", printer.name()});
    EXPECT_EQ(unrecorded.exitCode, 0) << unrecorded.err.toStdString();
    // Three jobs were printed earlier in this test, so the unrecorded one is the fourth.
    EXPECT_EQ(printer.waitForJobs(4).size(), 4) << "printed all the same";
    EXPECT_TRUE(unrecorded.err.contains("orvela-cli: the print job was not recorded in the label register: "))
        << unrecorded.err.toStdString();
}

// Every path prints on the queue's default paper unless a paper is chosen (--paper also on
// single and batch).
TEST_F(PrintCommandLineWithCups, EveryPathPrintsOnTheQueuesDefaultPaperOrTheOneChosen)
{
    VirtualPrinter printer(Kind::Office, QStringLiteral("A4"));
    ASSERT_PRINTER_RUNS(printer);
    const QString pdf = singleLabelPdf(out.path());
    const QString book = QDir(out.path()).filePath("plates.xlsx");
    writeLabelWorkbook(book, validRows(1));
    const QList<QStringList> runs = {
        {"print", pdf, "--printer", printer.name()},
        {"calibration-sheet", "--printer", printer.name()},
        {"single", "--folder", out.path(), "--remembered", "--print", "--printer", printer.name()},
        {"batch", book, "--print", "--printer", printer.name(), "--paper", "Letter"},
    };
    for (const QStringList &args : runs) {
        const ProcessResult r = cli(args);
        EXPECT_EQ(r.exitCode, 0) << args.join(' ').toStdString() << "\n" << r.out.toStdString() << r.err.toStdString();
    }
    const QList<ReceivedJob> jobs = printer.waitForJobs(4);
    ASSERT_EQ(jobs.size(), 4);
    // Jobs are matched to runs by position, as each command finishes before the next starts.
    // Widths are in points: A4 is 210 / 25.4 * 72 = 595.28 and Letter is 8.5 * 72 = 612. Only the
    // last run passes --paper, so only it should differ from the queue's A4.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(pageSize(jobs[i].pdf).width(), i < 3 ? 595.28 : 612, 0.5) << runs[i].join(' ').toStdString();
}

// A calibration that cannot be used refuses the print in every path, naming printer, key and value.
TEST_F(PrintCommandLineWithCups, UnusableCalibrationRefusesEveryPath)
{
    VirtualPrinter printer(Kind::Office);
    ASSERT_PRINTER_RUNS(printer);
    const QString pdf = singleLabelPdf(out.path());
    // Appending keeps any settings already there, and the leading line break ends a last line that
    // may lack one.
    QFile settings(QStringLiteral("Orvela_Tessaroon.ini"));
    ASSERT_TRUE(settings.open(QIODevice::Append));
    settings.write("\n[" + PrinterCalibrations::sectionName(printer.name()).toUtf8() + "]\nscale_x_percent = 0\n");
    // Closing flushes the text to disk, so it must come before the tool is started.
    settings.close();
    // The section's name is spelled out here although it was written through sectionName(), so a
    // change to that format shows up as a failure.
    const QString why = ": the calibration of " + printer.name() + " cannot be used: scale_x_percent = 0 in [Printer "
                        "calibration: " + printer.name() + "] of ";
    for (const QStringList &args : {QStringList{"print", pdf, "--printer", printer.name()},
                                    QStringList{"calibration-sheet", "--printer", printer.name()},
                                    QStringList{"single", "--folder", out.path(), "--remembered", "--print", "--printer",
                                                printer.name()}}) {
        const ProcessResult r = cli(args);
        EXPECT_EQ(r.exitCode, 1) << args.join(' ').toStdString();
        EXPECT_TRUE(r.out.contains(" on " + printer.name() + why)) << r.out.toStdString();
    }
    EXPECT_EQ(printer.queuedJobs(), QStringList());
}

// What stands at the name, said as it is: a folder, a pipe, a device, a name that is not UTF-8,
// and a printer's name that is not UTF-8.
TEST_F(PrintCommandLineWithCups, FilesThatAreNoPdfGiveTheirTrueReason)
{
    VirtualPrinter printer(Kind::Office);
    ASSERT_PRINTER_RUNS(printer);
    const QString pdf = singleLabelPdf(out.path());
    const QString fifo = QDir(out.path()).filePath("pipe.pdf");
    // Opening a pipe for reading blocks until a writer appears, and /dev/zero never ends, so the
    // tool has to learn what the file is before reading it as a PDF.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folderName = QFileInfo(out.path()).fileName();
    // Two of the texts stop at the opening parenthesis, leaving the path after it unchecked. The
    // folder is passed with a trailing "/." yet must be reported by its real name, not as a dot.
    const QList<std::pair<QString, QString>> cases = {
        {fifo, "Cannot print pipe.pdf on " + printer.name() + ": it is a pipe (FIFO), not a PDF file ("},
        {"/dev/zero", "Cannot print zero on " + printer.name() + ": it is a device, not a PDF file (/dev/zero)"},
        {out.path() + "/.", "Cannot print " + folderName + " on " + printer.name() + ": it is a folder, not a PDF file ("},
    };
    for (const auto &[file, line] : cases) {
        const ProcessResult r = cli({"print", file, "--printer", printer.name()});
        EXPECT_EQ(r.exitCode, 1) << file.toStdString();
        EXPECT_TRUE(r.out.contains(line)) << r.out.toStdString();
    }
    // Bytes that are not UTF-8, as a shell passes them.
    const QString script = QStringLiteral("cp \"$1\" \"$2/$(printf 'caf\\351.pdf')\" && "
                                          "\"$0\" print \"$2/$(printf 'caf\\351.pdf')\" --printer \"$3\"");
    // After -c and the script, bash assigns the arguments from $0 on: the tool, the PDF, the
    // folder and the printer. Octal 351 is the single byte 0xE9, which is not valid UTF-8 by
    // itself; printf makes it inside the shell because a QString argument could not carry it.
    ProcessResult r = runProcess("bash", {"-c", script, kCli, pdf, out.path(), printer.name()}, QDir::currentPath());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.contains(": the file's name holds bytes that are not UTF-8")) << r.out.toStdString();
    // Here the PDF is good and the printer's name is malformed, which counts as a usage error:
    // status 2 on standard error, not status 1 with a status line.
    r = runProcess("bash", {"-c", "\"$0\" print \"$1\" --printer \"$(printf 'office\\351')\"", kCli, pdf},
                   QDir::currentPath());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.startsWith("orvela-cli: --printer: the name holds bytes that are not UTF-8")) << r.err.toStdString();
    EXPECT_EQ(printer.queuedJobs(), QStringList());
}

} // namespace
