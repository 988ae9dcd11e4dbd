/*
 * Sends PDFs and calibration sheets to a printer, as commands of their own or after single and
 * batch have delivered a PDF. Each path checks its options, fills a PrintRequest, hands it to the
 * print flow with the calibrations from the settings file, turns the result into an exit status
 * and then records an accepted job in the label register. The stand-alone commands neither enter
 * nor hold the working folder; they only work out where it is.
 */
#include "PrintCommands.h"

#include "CliMaster.h"
#include "ExitStatus.h"
#include "RegisterCommands.h"
#include "StopSignals.h"
#include "bin/PrinterCalibration.h"
#include "core/WorkingFolder.h"
#include "print/PrintFlow.h"
#include "core/WorkingFiles.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>
#include <functional>
#include <optional>

namespace {

constexpr int kMaxCopies = 999;

// The options are built by functions so that adding one to a parser and looking it up later use
// the same name.
QCommandLineOption printerOption()
{
    return {QStringLiteral("printer"), QStringLiteral("Printer (CUPS destination)."), QStringLiteral("NAME")};
}

QCommandLineOption paperOption()
{
    return {QStringLiteral("paper"), QStringLiteral("Paper, by a name the printer knows."), QStringLiteral("NAME")};
}

QCommandLineOption printOption()
{
    return {QStringLiteral("print"), QStringLiteral("Print the delivered PDF.")};
}

// The settings file with the printers' calibrations: that of the working folder, which is the
// current folder when it holds the label template, else the user's working folder of an
// installation (as for single and batch).
QString settingsFile()
{
    // Used as it stands when the current folder is the working folder. In the other case the
    // user's folder is only named, not entered or filled, so a relative PDF path on the command
    // line keeps its meaning.
    const QString name = WorkingFiles::settings();
    if (QFileInfo(WorkingFiles::sheetTemplate()).isFile() || WorkingFolder::dataFolderOfProgram().isEmpty())
        return name;
    return QDir(WorkingFolder::userFolder()).filePath(name);
}

// "3-7" or "4"; nothing when the text is no such range.
std::optional<PageRange> pageRangeOf(const QString &text)
{
    // At most six digits a number, so toInt cannot overflow. Blanks are allowed around the
    // numbers: " 2 - 5 " is read as 2 to 5.
    static const QRegularExpression form(QStringLiteral("^\\s*(\\d{1,6})\\s*(?:-\\s*(\\d{1,6})\\s*)?$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // A single page becomes a range of itself: "4" leaves the second group empty and gives 4 to 4.
    const PageRange range{m.captured(1).toInt(), m.captured(2).isEmpty() ? m.captured(1).toInt() : m.captured(2).toInt()};
    // Refuses "0" and "7-3". Whether the PDF has that many pages is not known here.
    if (range.first < 1 || range.last < range.first)
        return std::nullopt;
    return range;
}

// A printer's name as given, or a usage error when it is not UTF-8 (it cannot be passed on).
QString printerNameError(const QCommandLineParser &parser)
{
    // Gives the error's text, or an empty string when the name can be used or was not given. Bytes
    // that could not be decoded have already become U+FFFD, so the queue's real name cannot be
    // recovered from the option.
    if (parser.value(printerOption()).contains(QChar::ReplacementCharacter))
        return QStringLiteral("--printer: the name holds bytes that are not UTF-8 (shown as U+FFFD), which orvela-cli "
                              "cannot pass on to CUPS; give the queue a UTF-8 name");
    return {};
}

// The first stop signal stops the print: a job already made is cancelled.
std::function<void(const QString &, bool)> onStopSignal()
{
    // This only tells the user; the print flow learns of the stop through request.stopped. The
    // second parameter, whether the folder is held, is ignored because a print is to be announced
    // as stopping either way.
    return [](const QString &name, bool) {
        std::fprintf(stderr, "orvela-cli: %s: stopping; a job being sent is cancelled (a second one ends the run at "
                             "once)\n",
                     qUtf8Printable(name));
        std::fflush(stderr);
    };
}

// The job's id and printer on standard error; the exit status.
int finish(const PrintResult &result, const StopSignals &stopSignals)
{
    // Asked before accepted, so that a stopped print ends with the signal's status, 128 + N in the
    // help text (130 for SIGINT, signal 2), and not with the status of a refused job.
    if (result.stopped)
        return stopSignals.exitStatus();
    if (!result.accepted)
        return kExitNoPdf;
    // Status lines still buffered on standard output come before the job's line where both streams
    // meet.
    std::fflush(stdout);
    // The name comes from the result, since the request's is empty when --printer was not given.
    // Job 42 on the queue "labels" is shown as "labels-42".
    std::fprintf(stderr, "orvela-cli: printer %s accepted job %s-%d\n", qUtf8Printable(result.printer),
                 qUtf8Printable(result.printer), result.jobId);
    return kExitDelivered;
}

// The working folder of the print commands: that of the settings file.
QString printWorkingFolder()
{
    // Derived from the settings file's path, so that calibrations and register come from the same
    // folder.
    return QFileInfo(settingsFile()).absolutePath();
}

// An accepted job in the label register, as the recorder records it.
void recordJob(RegisterRecorder &recorder, const PrintResult &result, const PrintRequest &request, const QString &mode,
               const QString &pdf)
{
    // A job that was not accepted leaves no record. The exit status plays no part in this.
    if (result.accepted)
        recorder.recordPrintJob(printJobRecord(result, request, mode), pdf);
}

// The recorder of a print command: the register its --register option, the environment or the
// settings name, in the working folder of the print commands.
RegisterRecorder printRecorder(const QCommandLineParser &parser)
{
    RegisterChoice choice = registerChoice(parser);
    // Must be set here, because the print commands do not change into the working folder and the
    // current folder may be another one.
    choice.workingFolder = printWorkingFolder();
    return RegisterRecorder(choice, sayAboutRegister);
}

} // namespace

// Usage errors return before signals are listened for, before anything is sent and before the
// register is touched. The usageError parameter hides the function of the same name from
// ExitStatus.h; runCommandLine passes that very function.
int runPrint(const QStringList &arguments, int (*usageError)(const QString &))
{
    QCommandLineParser parser;
    parser.addOption(printerOption());
    parser.addOption(paperOption());
    parser.addOption({QStringLiteral("copies"), QStringLiteral("Copies."), QStringLiteral("N")});
    parser.addOption({QStringLiteral("pages"), QStringLiteral("Pages."), QStringLiteral("A-B")});
    parser.addOption(registerOption());
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.positionalArguments().size() != 1)
        return usageError(QStringLiteral("print needs exactly one PDF file"));
    if (const QString error = printerNameError(parser); !error.isEmpty())
        return usageError(error);

    PrintRequest request;
    request.printer = parser.value(printerOption());
    request.paperName = parser.value(paperOption());
    if (parser.isSet(QStringLiteral("copies"))) {
        bool ok = false;
        request.copies = parser.value(QStringLiteral("copies")).toInt(&ok);
        // "two", "0" and "1000" are all refused. Without --copies the request keeps its own
        // default.
        if (!ok || request.copies < 1 || request.copies > kMaxCopies)
            return usageError(QStringLiteral("--copies takes a number from 1 to %1").arg(kMaxCopies));
    }
    if (parser.isSet(QStringLiteral("pages"))) {
        // An unreadable range is refused rather than left empty, because an empty one is what the
        // request holds when --pages was not given.
        request.pages = pageRangeOf(parser.value(QStringLiteral("pages")));
        if (!request.pages)
            return usageError(QStringLiteral("--pages takes a range of pages such as 2-5, or one page"));
    }
    const StopSignals stopSignals(onStopSignal());
    // The lambda refers to stopSignals, which must therefore live until the print call has
    // returned.
    request.stopped = [&stopSignals] { return stopSignals.stopRequested(); };
    CliMaster master(false);
    // Made absolute, as the same path also goes to the register, where a relative one would depend
    // on the folder the command was run from.
    const QString file = QFileInfo(parser.positionalArguments().first()).absoluteFilePath();
    const PrintResult result = printPdf(master, file, request, PrinterCalibrations(settingsFile()));
    // Settled before the register is opened, so recording the job does not alter the exit status.
    const int status = finish(result, stopSignals);
    RegisterRecorder recorder = printRecorder(parser);
    recordJob(recorder, result, request, QStringLiteral("pdf"), file);
    return status;
}

int runCalibrationSheet(const QStringList &arguments, int (*usageError)(const QString &))
{
    QCommandLineParser parser;
    parser.addOption(printerOption());
    parser.addOption(paperOption());
    parser.addOption(registerOption());
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));
    if (const QString error = printerNameError(parser); !error.isEmpty())
        return usageError(error);
    // Copies and pages are not options of this command and stay at the request's defaults.
    PrintRequest request;
    request.printer = parser.value(printerOption());
    request.paperName = parser.value(paperOption());
    const StopSignals stopSignals(onStopSignal());
    request.stopped = [&stopSignals] { return stopSignals.stopRequested(); };
    CliMaster master(false);
    const PrintResult result = printCalibrationSheet(master, request, PrinterCalibrations(settingsFile()));
    const int status = finish(result, stopSignals);
    RegisterRecorder recorder = printRecorder(parser);
    // Recorded with an empty path, since no PDF was named by the user; the mode tells this job
    // from those of runPrint.
    recordJob(recorder, result, request, QStringLiteral("calibration"), QString());
    return status;
}

void addPrintOptions(QCommandLineParser &parser)
{
    // For single and batch, which add --register themselves; it is left out here because a parser
    // refuses an option whose name it already has.
    parser.addOption(printOption());
    parser.addOption(printerOption());
    parser.addOption(paperOption());
}

QString printOptionsError(const QCommandLineParser &parser)
{
    // Without --print these options would have no effect, so they are reported instead of being
    // silently dropped. The parser must already have parsed the arguments.
    if (parser.isSet(printerOption()) && !parser.isSet(printOption()))
        return QStringLiteral("--printer goes with --print");
    if (parser.isSet(paperOption()) && !parser.isSet(printOption()))
        return QStringLiteral("--paper goes with --print");
    return printerNameError(parser);
}

int printIfAsked(const QCommandLineParser &parser, CliMaster &master, int status, const StopSignals &stopSignals,
                 RegisterRecorder &recorder)
{
    // A run that made no PDF keeps its status and prints nothing, so deliveredPdf is asked only
    // after a delivery.
    if (status != kExitDelivered || !parser.isSet(printOption()))
        return status;
    PrintRequest request;
    request.printer = parser.value(printerOption());
    request.paperName = parser.value(paperOption());
    // Asks the stop signals that the run has been using from its start, not a new set.
    request.stopped = [&stopSignals] { return stopSignals.stopRequested(); };
    const PrintResult result = printPdf(master, master.deliveredPdf(), request, PrinterCalibrations(settingsFile()));
    // Replaces the status of the delivery: a PDF that was delivered but whose job was not accepted
    // gives 1, although the file exists.
    const int printed = finish(result, stopSignals);
    // The caller's recorder is used, which runSingle and runBatch have already set up for their
    // register, instead of one from printRecorder.
    recordJob(recorder, result, request, QStringLiteral("pdf"), master.deliveredPdf());
    return printed;
}

QByteArray printUsage()
{
    // The lengths and times in this text are typed by hand, so a change to the sheet or the print
    // limits must be repeated here. The A4 case follows from the sheet's size: 233.7 mm is wider
    // than A4's 210 mm, but turned a quarter the sheet is 169.3 mm wide and 233.7 mm high, which
    // fits 210 x 297 mm.
    return "Printing (through CUPS; each sheet at its true size, never scaled to fit):\n"
           "  print FILE.pdf [--printer NAME] [--copies N] [--pages A-B] [--paper NAME]\n"
           "        [--register URL]\n"
           "                       print a PDF, each page with the printer's calibration\n"
           "  calibration-sheet [--printer NAME] [--paper NAME] [--register URL]\n"
           "                       print the calibration sheet: 100 mm rulers and crosshairs to\n"
           "                       measure the printer's offsets and scales\n"
           "  --print [--printer NAME] [--paper NAME]\n"
           "                       (single and batch) print the delivered PDF as well\n"
           "Without --printer, CUPS's default printer; without --paper, the queue's default paper\n"
           "(its media-default), in every path alike.\n"
           "Where a sheet lands, the paper held as it leaves the printer, printed side up, its top\n"
           "edge (fed first by most printers) away from you: a paper of the sheet's own size\n"
           "(233.7 x 169.3 mm) is filled edge to edge; otherwise the sheet's top-left corner lies\n"
           "at the top-left corner of the printable area. A sheet that fits only turned (A4,\n"
           "Letter) is turned a quarter counter-clockwise: its top runs along the paper's left\n"
           "edge and its top-left corner lies at the bottom-left corner of the printable area (on\n"
           "A4: from the left margin 169.3 mm to the right, from the bottom margin 233.7 mm up).\n"
           "Load label stock so that its top-left corner lies there; the calibration sheet marks\n"
           "the sheet's top-left corner and the feed direction.\n"
           "Calibrate on the paper the labels are printed on: calibration-sheet --paper NAME,\n"
           "measure it, and save the values in the window (Printing > Printer calibration...,\n"
           "with that paper); the calibration keeps its paper, and a print on another paper\n"
           "says so. A calibration that cannot be used, or that takes the sheet more than 5 mm\n"
           "past the printable area, refuses the print. A print system that does not answer\n"
           "within 15 seconds is reported unreachable. Standard error names the accepted job and\n"
           "its printer. Exit status: 0 job accepted, 1 not (for single and batch also when no PDF\n"
           "was made), 2 usage error, 128 + N when signal N stopped it (a job being sent is\n"
           "cancelled first).\n";
}
