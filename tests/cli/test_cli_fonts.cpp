// A label sheet's pixels do not depend on the fonts a machine has: orvela-cli draws the same page
// under the tests' font environment (only the declared font packages) and under the machine's
// whole one, however many more fonts that holds (CI installs a crowded set for one stage).
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// Cell user text, bottle user text and user information with accented, CJK and Arabic letters
// and a symbol: each falls back to another declared face.
const QStringList kValues = {"--cell-sample-id", "3A123001", "--cell-method-id", "001", "--cell-op", "A",
                             "--cell-user", QString::fromUtf8("\u00C4\u00D6\u4E2D"), "--bot-sample-id", "3A123001",
                             "--bot-user", QString::fromUtf8("\u00E9"), "--user-info",
                             QString::fromUtf8("\u00DCber \u4E2D\u6587\u6807\u7B7E \u0627\u0644\u0639\u0631\u0628\u064A\u0629 \u2713")};

// The page image of a Single Mode sheet made with the fonts that fontConfig describes.
QImage pageUnder(const QString &fontConfig, const QString &folder)
{
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FONTCONFIG_FILE"), fontConfig);
    cli.setProcessEnvironment(env);
    cli.setWorkingDirectory(QDir::currentPath());
    QDir().mkpath(folder);
    cli.start(QStringLiteral(ORVELA_CLI_PATH), QStringList{"single", "--folder", folder} + kValues);
    if (!cli.waitForFinished(120000) || cli.exitCode() != 0) {
        ADD_FAILURE() << "orvela-cli failed: " << cli.readAllStandardError().toStdString();
        return QImage();
    }
    const QStringList pdfs = QDir(folder).entryList({"*.pdf"}, QDir::Files);
    if (pdfs.size() != 1)
        return QImage();
    const ProcessResult images = runProcess("pdfimages", {"-png", QDir(folder).filePath(pdfs.first()), "page"}, folder);
    return images.exitCode == 0 ? QImage(QDir(folder).filePath("page-000.png")) : QImage();
}

// How many families a font configuration holds, as fc-list counts them.
int familyCount(const QString &fontConfig)
{
    QProcess list;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FONTCONFIG_FILE"), fontConfig);
    list.setProcessEnvironment(env);
    list.start(QStringLiteral("fc-list"), {QStringLiteral(":"), QStringLiteral("family")});
    list.waitForFinished(60000);
    QStringList families = QString::fromUtf8(list.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    families.removeDuplicates();
    return int(families.size());
}

} // namespace

TEST(CliFonts, SamePageUnderTheDeclaredFontsAndUnderTheMachinesWholeSet)
{
    const QString machine = QStringLiteral("/etc/fonts/fonts.conf");
    if (!QFileInfo(machine).isFile())
        GTEST_SKIP() << "the machine has no fontconfig configuration at " << machine.toStdString();
    ScopedWorkDir work;
    const QImage declared = pageUnder(QStringLiteral(ORVELA_TEST_FONTCONFIG), work.file("declared"));
    const QImage whole = pageUnder(machine, work.file("machine"));
    ASSERT_FALSE(declared.isNull());
    ASSERT_FALSE(whole.isNull());
    EXPECT_EQ(declared.size(), QSize(2760, 2000));
    EXPECT_TRUE(declared == whole) << "the page depends on the fonts the machine has";
    // How much the comparison was worth: on a machine with only the declared fonts both sets agree.
    RecordProperty("declared_families", familyCount(QStringLiteral(ORVELA_TEST_FONTCONFIG)));
    RecordProperty("machine_families", familyCount(machine));
    std::printf("font families: %d declared, %d on the machine\n", familyCount(QStringLiteral(ORVELA_TEST_FONTCONFIG)),
                familyCount(machine));
}
