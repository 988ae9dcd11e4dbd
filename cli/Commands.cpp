#include "Commands.h"

#include "CliMaster.h"
#include "bin/settings.h"
#include "core/DiagnosticLog.h"
#include "data/barcodeData.h"
#include "flows/BatchPass.h"
#include "flows/Delivery.h"
#include "flows/SingleLabel.h"
#include "render/ImageHandler.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <exception>
#include <unistd.h>

namespace {

const char kUsage[] =
    "Usage: orvela-cli COMMAND [OPTIONS]\n"
    "\n"
    "Commands:\n"
    "  single --folder DIR [VALUE OPTIONS]   make one label sheet from seven values\n"
    "  batch WORKBOOK.xlsx                   make one page per row of the sheet \"barcode_data\"\n"
    "\n"
    "Value options of single (a value not given is taken from Orvela_Tessaroon.ini):\n"
    "  --cell-sample-id V   --cell-method-id V   --cell-op V   --cell-user V\n"
    "  --bot-sample-id V    --bot-user V         --user-info V\n"
    "\n"
    "The current folder is the working folder; it must hold background.png.\n"
    "Standard output carries the status lines. Exit status: 0 PDF delivered, 1 no PDF,\n"
    "2 usage error.\n"
    "  -h, --help      show this help\n"
    "  -v, --version   show the version\n";

struct ValueOption {
    const char *name;
    QString SingleValues::*field;
};

const ValueOption kValueOptions[] = {
    {"cell-sample-id", &SingleValues::cell_sample_id}, {"cell-method-id", &SingleValues::cell_method_id},
    {"cell-op", &SingleValues::cell_op},               {"cell-user", &SingleValues::cell_user},
    {"bot-sample-id", &SingleValues::bot_sample_id},   {"bot-user", &SingleValues::bot_user},
    {"user-info", &SingleValues::user_info},
};

int usageError(const QString &message)
{
    std::fprintf(stderr, "orvela-cli: %s\n\n%s", qUtf8Printable(message), kUsage);
    return kExitUsage;
}

void print(const char *text, FILE *stream)
{
    std::fputs(text, stream);
}

// Opens the diagnostic log, whose records also go to standard error, and the composer on the
// working folder's template.
std::unique_ptr<ImageHandler> startComposer(CliMaster &master)
{
    DiagnosticLog::echoToStandardError(QStringLiteral("orvela-cli"));
    DiagnosticLog::open();
    return std::make_unique<ImageHandler>(&master, QString(), QStringLiteral("background.png"));
}

int runSingle(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("folder"), QStringLiteral("Destination folder."), QStringLiteral("DIR")});
    for (const ValueOption &option : kValueOptions)
        parser.addOption({QString::fromLatin1(option.name), QStringLiteral("Label value."), QStringLiteral("V")});
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));
    if (!parser.isSet(QStringLiteral("folder")))
        return usageError(QStringLiteral("single needs --folder DIR"));

    CliMaster master(false);
    const auto composer = startComposer(master);
    Settings settings;
    SingleValues values = SingleValues::fromSettings(settings);
    for (const ValueOption &option : kValueOptions) {
        if (parser.isSet(QString::fromLatin1(option.name)))
            values.*option.field = parser.value(QString::fromLatin1(option.name));
    }
    const QString folder = parser.value(QStringLiteral("folder"));
    if (!isExistingFolder(folder)) {
        master.status_write(QStringLiteral("Invalid selected folder!"), QStringLiteral("e"));
        return kExitNoPdf;
    }
    const SingleOutcome outcome = makeSingleLabel(master, settings, *composer, values, folder,
                                                  [&master](auto record) { master.setRecord(record); });
    return outcome == SingleOutcome::Delivered ? kExitDelivered : kExitNoPdf;
}

int runBatch(const QStringList &arguments)
{
    QCommandLineParser parser;
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.positionalArguments().size() != 1)
        return usageError(QStringLiteral("batch needs exactly one workbook"));
    const QString workbook = parser.positionalArguments().first();

    CliMaster master(isatty(STDERR_FILENO) == 1);
    const auto composer = startComposer(master);
    auto record = std::make_shared<BarcodeData>(&master, workbook);
    master.setRecord(record);
    master.raiseRunFlag();
    const BatchTarget target{batchPdfName(workbook),
                             QDir::toNativeSeparators(QFileInfo(workbook).absolutePath())};
    try {
        return runBatchPass(master, *record, *composer, target) == BatchOutcome::Delivered
                   ? kExitDelivered
                   : kExitNoPdf;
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
        print(kUsage, stdout);
        return kExitDelivered;
    }
    if (command == QLatin1String("-v") || command == QLatin1String("--version")) {
        print("orvela-cli 1.0.6\n", stdout);
        return kExitDelivered;
    }
    if (command.isEmpty())
        return usageError(QStringLiteral("no command given"));
    QStringList rest = arguments.mid(2);
    rest.prepend(arguments.value(0));
    if (rest.contains(QLatin1String("--help")) || rest.contains(QLatin1String("-h"))) {
        print(kUsage, stdout);
        return kExitDelivered;
    }
    if (command == QLatin1String("single"))
        return runSingle(rest);
    if (command == QLatin1String("batch"))
        return runBatch(rest);
    return usageError(QStringLiteral("unknown command \"%1\"").arg(command));
}
