#include "render/ProgramFonts.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Every test binary runs with a real application object on the offscreen platform, so text can
// be drawn and the window can be built without a display.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Programs the tests start never reach the real user's data folder (where an installed
    // command line keeps its working folder).
    QTemporaryDir userData;
    qputenv("XDG_DATA_HOME", QFile::encodeName(userData.path()));
    // The fonts of the test run are the program's own, and so are those of anything it starts
    // (fc-match, a second program): only the font packages the program depends on.
    qputenv("FONTCONFIG_FILE", ORVELA_TEST_FONTCONFIG);
    ::testing::InitGoogleTest(&argc, argv);
    ProgramFonts::pin();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
