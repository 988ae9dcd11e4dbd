// The user's working folder of an installation: filled from the installation's data files, kept
// up to date with them, and never touching what the user made there.
#include "core/WorkingFolder.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

struct Installation {
    QTemporaryDir data;
    QTemporaryDir home;
    QString user() const { return home.filePath("barcode-generator"); }
    QString installed(const QString &name) const { return data.filePath(name); }
    QString working(const QString &name) const { return QDir(user()).filePath(name); }

    Installation()
    {
        for (const QString &name : WorkingFolder::dataFiles())
            write(installed(name), "installed " + name.toUtf8());
    }
};

TEST(WorkingFolder, FirstStartCopiesEveryDataFile)
{
    Installation setup;
    WorkingFolder::prepare(setup.user(), setup.data.path());
    for (const QString &name : WorkingFolder::dataFiles())
        EXPECT_EQ(read(setup.working(name)), "installed " + name.toUtf8()) << name.toStdString();
}

// An update of the installation reaches the working folder; what the user made there (settings,
// log, PDFs) and a data file that the installation did not change stay as they are.
TEST(WorkingFolder, UpdatesRefreshOnlyWhatTheInstallationChanged)
{
    Installation setup;
    WorkingFolder::prepare(setup.user(), setup.data.path());
    write(setup.working("Orvela_Tessaroon.ini"), "[General]\ncell_op = B\n");
    write(setup.working("BarcodeGenerator.log"), "a record\n");
    write(setup.working("icon.ico"), "the user's own icon");
    write(setup.installed("background.png"), "installed background, version 2");
    QFile::remove(setup.working("user_manual.html"));

    WorkingFolder::prepare(setup.user(), setup.data.path());

    EXPECT_EQ(read(setup.working("background.png")), "installed background, version 2");
    EXPECT_EQ(read(setup.working("user_manual.html")), "installed user_manual.html") << "a missing file comes back";
    EXPECT_EQ(read(setup.working("icon.ico")), "the user's own icon") << "unchanged by the installation";
    EXPECT_EQ(read(setup.working("Orvela_Tessaroon.ini")), "[General]\ncell_op = B\n");
    EXPECT_EQ(read(setup.working("BarcodeGenerator.log")), "a record\n");
}

TEST(WorkingFolder, AFolderThatCannotBeMadeIsAnErrorNamingIt)
{
    Installation setup;
    write(setup.user(), "a file where the folder should be");
    try {
        WorkingFolder::prepare(setup.user(), setup.data.path());
        FAIL() << "no error";
    } catch (const std::runtime_error &e) {
        EXPECT_NE(std::string(e.what()).find("barcode-generator"), std::string::npos) << e.what();
    }
}

// Started where it was built, the command line finds its data files beside itself; started in a
// folder without a template, it works in the user's working folder, filled from them, and says so.
TEST(WorkingFolder, CommandLineInAFolderWithoutTheTemplateUsesTheUsersFolder)
{
    QTemporaryDir empty, out, userData;
    qputenv("XDG_DATA_HOME", QFile::encodeName(userData.path()));
    const ProcessResult r = runProcess(ORVELA_CLI_PATH, {"single", "--remembered", "--remember", "--folder", out.path()}, empty.path());
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    const QString folder = QDir(userData.path()).filePath("barcode-generator");
    EXPECT_TRUE(r.err.contains("working folder " + QDir::toNativeSeparators(folder))) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath("background.png")));
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath("Orvela_Tessaroon.ini"))) << "the values are remembered there";
    EXPECT_EQ(QDir(empty.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(QDir(out.path()).entryList({"*_barcode.pdf"}).size(), 1);
}

// Sets an environment variable for the scope, and puts back what it was.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name), m_was(qgetenv(name)), m_set(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_set)
            qputenv(m_name, m_was);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    QByteArray m_was;
    bool m_set;
};

// $XDG_DATA_HOME counts only as an absolute path; an empty one gives the default, and a relative
// one is ignored, as the XDG rules say, and named.
TEST(WorkingFolder, UserFolderFollowsOnlyAnAbsoluteXdgDataHome)
{
    QTemporaryDir home, data;
    const ScopedEnv homeEnv("HOME", QFile::encodeName(home.path()));
    const QString fallback = QDir(home.path()).filePath(".local/share/barcode-generator");
    const struct {
        QByteArray value;
        QString folder;
        bool ignored;
    } cases[] = {
        {"", fallback, false},
        {QFile::encodeName(data.path()), QDir(data.path()).filePath("barcode-generator"), false},
        {"data", fallback, true},
        {"./data", fallback, true},
        {"~/data", fallback, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        const ScopedEnv dataEnv("XDG_DATA_HOME", c.value);
        EXPECT_EQ(WorkingFolder::userFolder().toStdString(), c.folder.toStdString());
        const QString line = WorkingFolder::ignoredDataHome();
        EXPECT_EQ(line.isEmpty(), !c.ignored) << line.toStdString();
        if (c.ignored) {
            EXPECT_TRUE(line.startsWith("XDG_DATA_HOME \"" + QString::fromUtf8(c.value) + "\" is not an absolute path"))
                << line.toStdString();
        }
    }
}

// The command line, started with a relative $XDG_DATA_HOME, works in ~/.local/share and says so,
// rather than making a data folder inside whatever folder it was started in.
TEST(WorkingFolder, CommandLineIgnoresARelativeXdgDataHome)
{
    QTemporaryDir empty, out, home;
    const ScopedEnv homeEnv("HOME", QFile::encodeName(home.path()));
    const ScopedEnv dataEnv("XDG_DATA_HOME", "userdata");
    const ProcessResult r = runProcess(ORVELA_CLI_PATH, {"single", "--remembered", "--folder", out.path()}, empty.path());
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    const QString folder = QDir(home.path()).filePath(".local/share/barcode-generator");
    EXPECT_TRUE(r.err.contains("orvela-cli: XDG_DATA_HOME \"userdata\" is not an absolute path; ignored"))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("working folder " + QDir::toNativeSeparators(folder))) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(QDir(folder).filePath("background.png")));
    EXPECT_EQ(QDir(empty.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

} // namespace
