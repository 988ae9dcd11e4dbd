// orvela-cli: label sheets from the command line, on the same core as the window.
//   orvela-cli single --folder DIR --cell-sample-id V ... --user-info V [--remembered] [--remember]
//   orvela-cli batch WORKBOOK.xlsx
//   orvela-cli check WORKBOOK.xlsx [--json]
//   orvela-cli print FILE.pdf [--printer NAME] [--copies N] [--pages A-B] [--paper NAME]
//   orvela-cli calibration-sheet [--printer NAME] [--paper NAME]
//   orvela-cli register verify [--register URL]
//   orvela-cli history [TEXT] [--since YYYY-MM-DD] [--until YYYY-MM-DD] [--json] [--register URL]
// Standard output carries the status lines (or a check's findings) only; usage, diagnostics and
// the path of the delivered PDF go to standard error.
// Exit status: 0 PDF delivered (or print job accepted), 1 no PDF (or not accepted), 2 usage error.
#include "CliMaster.h"
#include "Commands.h"
#include "QtMessages.h"
#include "SingleValueOptions.h"
#include "core/Version.h"
#include "render/ProgramFonts.h"

#include <QGuiApplication>

#include <cstdio>
#include <exception>

int main(int argc, char *argv[])
{
    // Text drawing needs a GUI application, but never a display.
    dropRuntimeFolderWarning();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ProgramFonts::pin(); // before the toolkit first looks at fonts
    keepRawArguments(argc, argv);
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvela-cli"));
    QCoreApplication::setApplicationVersion(QLatin1String(kProgramVersion));
    try {
        return runCommandLine(QCoreApplication::arguments());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "orvela-cli: %s\n", e.what());
        return kExitNoPdf;
    }
}
