// OrvelaApp: the program's entry. Prepares the toolkit, builds the window through its controller,
// and runs the event loop.
#include "StartupFailure.h"
#include "orvela_Mainwindow.h"
#include "render/ProgramFonts.h"

#include <QApplication>
#include <QMainWindow>

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM_PLUGIN_PATH", QByteArrayLiteral(ORVELA_QT_PLATFORM_PLUGIN_PATH));
    // Without a display Qt's default platform aborts with a long plug-in message; say it in one line.
    if (graphicalDisplayMissing()) {
        std::fputs("Barcode Generator cannot start: no graphical display (DISPLAY is not set).\n", stderr);
        return EXIT_FAILURE;
    }
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    QApplication::setAttribute(Qt::AA_EnableHighDpiScaling); // always on from Qt 6
#endif
    ProgramFonts::pin(); // before the toolkit first looks at fonts
    QApplication app(argc, argv);
    QMainWindow mainWindow;
    orvela_Mainwindow controller;
    try {
        controller.setupUi(&mainWindow);
    } catch (const std::exception &e) {
        reportStartupFailure(QString::fromUtf8(e.what()));
        std::_Exit(EXIT_FAILURE);
    }
    mainWindow.show();
    const int result = app.exec();
    // A batch pass or a workbook check in progress is abandoned where it stands: the process
    // does not wait for it.
    std::fflush(nullptr);
    if (controller.isBusy() || controller.isReviewing())
        std::_Exit(result);
    return result;
}
