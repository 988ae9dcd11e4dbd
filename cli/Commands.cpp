#include "Commands.h"

#include "CheckCommand.h"
#include "DelimiterOption.h"
#include "CliMaster.h"
#include "PrintCommands.h"
#include "RegisterCommands.h"
#include "SingleValueOptions.h"
#include "StopSignals.h"
#include "bin/settings.h"
#include "core/DiagnosticLog.h"
#include "core/Version.h"
#include "core/WorkingFolder.h"
#include "data/barcodeData.h"
#include "flows/BatchPass.h"
#include "flows/Delivery.h"
#include "flows/IssuedIds.h"
#include "flows/SingleLabel.h"
#include "flows/RegisterRecorder.h"
#include "flows/WorkingFolderHold.h"
#include "render/ImageHandler.h"
#include "core/WorkingFiles.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>
#include <initializer_list>
#include <thread>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// The help text; the value options come from the table of label fields.
QByteArray usageText()
{
    QByteArray options;
    for (const LabelFieldRule &rule : kLabelFields)
        options += QByteArray("  --") + rule.option + " V" + QByteArray(18 - qstrlen(rule.option), ' ')
                   + rule.key + ", " + QByteArray::number(rule.minLength) + " to "
                   + QByteArray::number(rule.maxLength) + " characters\n";
    return "Usage: orvela-cli COMMAND [OPTIONS]\n"
           "\n"
           "Commands:\n"
           "  single --folder DIR VALUE OPTIONS     make one label sheet from seven values\n"
           "  batch WORKBOOK.xlsx                   make one page per row of the sheet \"barcode_data\"\n"
           "  check WORKBOOK.xlsx [--json] [--strict] [--register URL]\n"
           "                                        report every problem of the workbook at once, drawing\n"
           "                                        nothing: one finding a line, or a JSON array\n"
           "\n"
           "A workbook is an .xlsx or .ods file (its sheet \"barcode_data\") or delimited text (.csv,\n"
           ".tsv, .txt: UTF-8, UTF-16 with a byte order mark, else Windows-1252); its kind is told by\n"
           "its content. --delimiter comma|semicolon|tab (batch, check) sets a text file's delimiter,\n"
           "which is otherwise found on its first line.\n"
           "\n"
           "Options of both commands:\n"
           "  --no-verify          do not read each page's symbols back before delivering it\n"
           "  --no-wait            give up at once (exit status 1) when another run holds the working\n"
           "                       folder, instead of waiting until it is free\n"
           "  --register URL       record the delivered PDF's labels in that label register (see\n"
           "                       below) instead of the one the environment or settings name\n"
           "\n"
           "Options of single:\n"
           "  --remembered         take the value options not given from Orvela_Tessaroon.ini (a key\n"
           "                       it does not hold gives the default), naming each on standard error\n"
           "  --remember           store the seven values in Orvela_Tessaroon.ini, where the window\n"
           "                       shows them at its next start; without it the file is not changed\n"
           "\n"
           "Value options of single (each one is needed unless --remembered is given):\n"
           + options
           + "\n"
             "The current folder is the working folder; it must hold background.png. One run at a\n"
             "time makes labels in it (the lock file BarcodeGenerator.lock there says which).\n"
             "Ctrl+C, SIGTERM or SIGHUP stops a batch before its next page, removing its pages; a\n"
             "second one ends the run at once, as the first one does while the run starts up.\n"
             "Standard output carries the status lines; standard error the full path of the\n"
             "delivered PDF, and the error lines again with what they leave out (such as the\n"
             "folder that \"Invalid selected folder!\" means). Exit status: 0 PDF delivered, 1 no\n"
             "PDF, 2 usage error.\n"
             "check: exit status 0 when the workbook has no errors (warnings alone, such as padded\n"
             "IDs or duplicate labels, still give 0; with --strict they give 1), 1 when it has\n"
             "errors, 2 usage error.\n"
             "\n"
           + printUsage()
           + "\n"
           + registerUsage()
           + "\n"
             "  -h, --help      show this help\n"
             "  -v, --version   show the version\n";
}

void print(const char *text, FILE *stream)
{
    std::fputs(text, stream);
}

QCommandLineOption noVerifyOption()
{
    return {QStringLiteral("no-verify"), QStringLiteral("Skip the read-back check.")};
}

QCommandLineOption noWaitOption()
{
    return {QStringLiteral("no-wait"), QStringLiteral("Refuse at once when the working folder is in use.")};
}

bool standardErrorIsTerminal()
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(STDERR_FILENO) == 1;
#endif
}

// A message about the working folder on standard error: "orvela-cli: /work/run: the working
// folder is in use by process 4242; waiting until it is free".
void sayAboutFolder(const QString &what, const char *then)
{
    const QString text = what.left(1).toLower() + what.mid(1);
    std::fprintf(stderr, "orvela-cli: %s: %s%s\n", qUtf8Printable(QDir::toNativeSeparators(QDir::currentPath())),
                 qUtf8Printable(text), then);
    std::fflush(stderr);
}

// Holds the working folder for the run before it touches a file there. While another run holds
// it, waits (saying so once) or, with --no-wait, gives up; a stop signal ends the wait. False
// when the run must not go on; the reason is then on standard error.
bool holdWorkingFolder(WorkingFolderHold &hold, bool wait, const StopSignals &stopSignals)
{
    constexpr std::chrono::milliseconds kRetry{100};
    bool said = false;
    for (;;) {
        if (stopSignals.stopRequested()) {
            std::fprintf(stderr, "orvela-cli: stopped before the working folder was free\n");
            return false;
        }
        hold = WorkingFolderHold::tryTake();
        if (hold.held())
            return true;
        if (!hold.status().heldElsewhere) {
            sayAboutFolder(hold.status().reason(), "");
            return false;
        }
        if (!wait) {
            sayAboutFolder(hold.status().reason(), "; not waiting (--no-wait)");
            return false;
        }
        if (!said) {
            sayAboutFolder(hold.status().reason(), "; waiting until it is free");
            said = true;
        }
        std::this_thread::sleep_for(kRetry);
    }
}

// What the first stop signal does: the run flag goes down (a batch stops before its next page),
// and standard error says what follows. A run still waiting for the working folder says so itself.
std::function<void(const QString &, bool)> onFirstSignal(const char *whatFollows)
{
    return [whatFollows](const QString &name, bool folderHeld) {
        CliMaster::lowerRunFlag();
        if (!folderHeld)
            return;
        std::fprintf(stderr, "orvela-cli: %s: %s (a second one ends the run at once)\n", qUtf8Printable(name),
                     whatFollows);
        std::fflush(stderr);
    };
}

// Opens the diagnostic log, whose records also go to standard error, and the composer on the
// working folder's template; the composer reads every page's symbols back unless --no-verify was
// given.
std::unique_ptr<ImageHandler> startComposer(CliMaster &master, const QCommandLineParser &parser)
{
    DiagnosticLog::echoToStandardError(QStringLiteral("orvela-cli"));
    DiagnosticLog::open();
    auto composer = std::make_unique<ImageHandler>(&master, QString(), WorkingFiles::sheetTemplate());
    composer->setReadBackCheck(!parser.isSet(noVerifyOption()));
    return composer;
}

// The working folder: the current one when it holds the label template, as always; otherwise the
// user's working folder of an installation (filled from its data files first), said on standard
// error. The paths given on the command line are then made absolute, so that they still name
// what they named. False when that folder cannot be made.
bool enterWorkingFolder(std::initializer_list<QString *> givenPaths)
{
    if (QFileInfo(WorkingFiles::sheetTemplate()).isFile())
        return true;
    const QString data = WorkingFolder::dataFolderOfProgram();
    if (data.isEmpty())
        return true; // nothing to fill a folder with: the command says what it misses
    for (QString *path : givenPaths) {
        if (!path->isEmpty())
            *path = QFileInfo(*path).absoluteFilePath();
    }
    const QString folder = WorkingFolder::userFolder();
    if (const QString ignored = WorkingFolder::ignoredDataHome(); !ignored.isEmpty())
        std::fprintf(stderr, "orvela-cli: %s\n", qUtf8Printable(ignored));
    try {
        WorkingFolder::prepare(folder, data);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "orvela-cli: %s\n", e.what());
        return false;
    }
    if (!QDir::setCurrent(folder)) {
        std::fprintf(stderr, "orvela-cli: cannot change into the working folder %s\n",
                     qUtf8Printable(QDir::toNativeSeparators(folder)));
        return false;
    }
    std::fprintf(stderr, "orvela-cli: working folder %s (the current folder holds no background.png)\n",
                 qUtf8Printable(QDir::toNativeSeparators(folder)));
    return true;
}

// The working folder, entered, for a command that takes no paths.
bool enterWorkingFolderOnly()
{
    return enterWorkingFolder({});
}

// The folder whose settings and register a command that only reads asks, without entering or
// making it: the current one when it holds the label template, else the user's working folder of
// an installation.
QString workingFolderForReading()
{
    if (QFileInfo(WorkingFiles::sheetTemplate()).isFile() || WorkingFolder::dataFolderOfProgram().isEmpty())
        return QDir::currentPath();
    return WorkingFolder::userFolder();
}

// The look-up of sample IDs issued before, for a run in the working folder (entered). Nothing,
// with an error line naming it, when the settings hold a value it cannot take.
std::optional<IssuedIdPolicy> issuedIdPolicyOfRun(Master &master, const RegisterChoice &choice)
{
    Result<IssuedIdPolicy> policy = issuedIdPolicy(QDir::currentPath(), choice.option, choice.environment);
    if (!policy) {
        master.status_write(policy.reason(), QStringLiteral("e"));
        return std::nullopt;
    }
    return std::move(policy).value();
}

// The run's working folder, entered (see enterWorkingFolder) and then held for the run (see
// holdWorkingFolder, waiting unless --no-wait). False when the run must not go on.
bool settleWorkingFolder(std::initializer_list<QString *> givenPaths, WorkingFolderHold &hold,
                         const QCommandLineParser &parser, const StopSignals &stopSignals)
{
    return enterWorkingFolder(givenPaths) && holdWorkingFolder(hold, !parser.isSet(noWaitOption()), stopSignals);
}

int runSingle(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("folder"), QStringLiteral("Destination folder."), QStringLiteral("DIR")});
    parser.addOption(noVerifyOption());
    parser.addOption(noWaitOption());
    parser.addOption(registerOption());
    addValueOptions(parser);
    addPrintOptions(parser);
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (const QString error = printOptionsError(parser); !error.isEmpty())
        return usageError(error);
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));
    if (!parser.isSet(QStringLiteral("folder")))
        return usageError(QStringLiteral("single needs --folder DIR"));
    if (const QString error = invalidUtf8ValueError(parser); !error.isEmpty())
        return usageError(error);
    const QList<LabelField> notGiven = fieldsNotGiven(parser);
    const bool remembered = parser.isSet(rememberedOption());
    if (!notGiven.isEmpty() && !remembered)
        return usageError(QStringLiteral("single needs every label value; missing: %1 (--remembered takes them from "
                                         "Orvela_Tessaroon.ini)")
                              .arg(optionNames(notGiven)));

    QString folder = parser.value(QStringLiteral("folder"));
    const RegisterChoice registerUrl = registerChoice(parser);
    // A stop signal lets the one sheet under way finish (it takes a moment); a second one ends
    // the run at once.
    StopSignals stopSignals(onFirstSignal("the label under way is finished first"));
    WorkingFolderHold hold;
    if (!settleWorkingFolder({&folder}, hold, parser, stopSignals))
        return kExitNoPdf;
    const FolderHeldWhileAlive held(stopSignals);
    StartingUpWhileAlive startingUp(stopSignals);
    // The settings are read only when the command line asks for them.
    const bool remember = parser.isSet(rememberOption());
    std::unique_ptr<Settings> settings = remembered || remember ? std::make_unique<Settings>() : nullptr;
    SingleValues values = givenValues(parser);
    if (remembered && !takeRemembered(*settings, notGiven, values))
        return kExitNoPdf;
    CliMaster master(false);
    master.setFailuresOnStandardError(true);
    const auto composer = startComposer(master, parser);
    if (!isExistingFolder(folder)) {
        master.status_write(QStringLiteral("Invalid selected folder!"), QStringLiteral("e"));
        master.statusDetail(QStringLiteral("the folder \"%1\" does not exist")
                                .arg(QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath())));
        return kExitNoPdf;
    }
    RegisterRecorder recorder(registerUrl, sayAboutRegister);
    recorder.settleInterrupted();
    const std::optional<IssuedIdPolicy> issued = issuedIdPolicyOfRun(master, registerUrl);
    if (!issued)
        return kExitNoPdf;
    startingUp.startUpEnded();
    const SingleOutcome outcome = makeSingleLabel(master, remember ? settings.get() : nullptr, *composer, values,
                                                  folder, [](auto) {}, &recorder,
                                                  [&issued](const QVector<LabelRow> &rows) { return issuedFindings(rows, *issued); });
    return printIfAsked(parser, master, outcome == SingleOutcome::Delivered ? kExitDelivered : kExitNoPdf,
                        stopSignals, recorder);
}

int runBatch(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.addOption(noVerifyOption());
    parser.addOption(noWaitOption());
    parser.addOption(registerOption());
    addPrintOptions(parser);
    parser.addOption(delimiterOption());
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (const QString error = printOptionsError(parser); !error.isEmpty())
        return usageError(error);
    if (const QString error = applyDelimiterOption(parser); !error.isEmpty())
        return usageError(error);
    if (parser.positionalArguments().size() != 1)
        return usageError(QStringLiteral("batch needs exactly one workbook"));
    QString workbook = parser.positionalArguments().first();
    const RegisterChoice registerUrl = registerChoice(parser);

    // Raised before a stop signal can come, so that none is lost.
    CliMaster::raiseRunFlag();
    StopSignals stopSignals(onFirstSignal("stopping before the next page"));
    WorkingFolderHold hold;
    if (!settleWorkingFolder({&workbook}, hold, parser, stopSignals))
        return kExitNoPdf;
    const FolderHeldWhileAlive held(stopSignals);
    StartingUpWhileAlive startingUp(stopSignals);

    CliMaster master(standardErrorIsTerminal());
    master.setFailuresOnStandardError(true);
    const auto composer = startComposer(master, parser);
    auto record = std::make_shared<BarcodeData>(&master, workbook);
    const BatchTarget target{batchPdfName(workbook),
                             QDir::toNativeSeparators(QFileInfo(workbook).absolutePath())};
    RegisterRecorder recorder(registerUrl, sayAboutRegister);
    recorder.settleInterrupted();
    const std::optional<IssuedIdPolicy> issued = issuedIdPolicyOfRun(master, registerUrl);
    if (!issued)
        return kExitNoPdf;
    startingUp.startUpEnded();
    try {
        return printIfAsked(parser, master,
                            runBatchPass(master, *record, *composer, target, &hold, &recorder,
                                         [&issued](const QVector<LabelRow> &rows) { return issuedFindings(rows, *issued); })
                                    == BatchOutcome::Delivered
                                ? kExitDelivered
                                : kExitNoPdf,
                            stopSignals, recorder);
    } catch (const std::exception &e) {
        master.status_write(QStringLiteral(" Exception ") + QString::fromUtf8(e.what()));
        return kExitNoPdf;
    }
}

} // namespace

int runCommandLine(const QStringList &arguments)
{
    const QString command = arguments.value(1);
    if (command == QLatin1String("-h") || command == QLatin1String("--help")) {
        print(usageText().constData(), stdout);
        return kExitDelivered;
    }
    if (command == QLatin1String("-v") || command == QLatin1String("--version")) {
        print((QByteArray("orvela-cli ") + kProgramVersion + "\n").constData(), stdout);
        return kExitDelivered;
    }
    if (command.isEmpty())
        return usageError(QStringLiteral("no command given"));
    QStringList rest = arguments.mid(2);
    rest.prepend(arguments.value(0));
    if (rest.contains(QLatin1String("--help")) || rest.contains(QLatin1String("-h"))) {
        print(usageText().constData(), stdout);
        return kExitDelivered;
    }
    if (command == QLatin1String("single"))
        return runSingle(rest);
    if (command == QLatin1String("batch"))
        return runBatch(rest);
    if (command == QLatin1String("check"))
        return runCheck(rest, usageError, workingFolderForReading);
    if (command == QLatin1String("print"))
        return runPrint(rest, usageError);
    if (command == QLatin1String("calibration-sheet"))
        return runCalibrationSheet(rest, usageError);
    if (command == QLatin1String("register"))
        return runRegister(rest, usageError, enterWorkingFolderOnly);
    if (command == QLatin1String("history"))
        return runHistory(rest, usageError, enterWorkingFolderOnly);
    return usageError(QStringLiteral("unknown command \"%1\"").arg(command));
}
