// Opening a file with the desktop's program: whether anything opened it is what the opener's
// exit status says, not merely that an opener could be started. The desktop's opener here is a
// stand-in "xdg-open" on the PATH, which answers as the real one does (exit status 3 and "no
// method available" when no program handles the file's type).
#include "DesktopOpener.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>

namespace {

struct OpenerCase {
    const char *name;
    const char *script; // the stand-in's body; none: no xdg-open on the PATH at all
    bool opened;
};

void PrintTo(const OpenerCase &c, std::ostream *os) { *os << c.name; }

class DesktopOpener : public ::testing::TestWithParam<OpenerCase> {};

TEST_P(DesktopOpener, SaysWhetherAnythingOpenedTheFile)
{
    QTemporaryDir bin, files;
    const QString asked = files.filePath("asked");
    if (GetParam().script) {
        QFile opener(bin.filePath("xdg-open"));
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        opener.write(QByteArray("#!/bin/sh\nprintf '%s' \"$1\" > '") + QFile::encodeName(asked) + "'\n" + GetParam().script);
        opener.close();
        opener.setPermissions(opener.permissions() | QFileDevice::ExeOwner);
    }
    qputenv("PATH", QFile::encodeName(bin.path()));
    unsetenv("BROWSER");
    unsetenv("DEFAULT_BROWSER");
    const QString pdf = files.filePath("run 1.pdf");
    QFile(pdf).open(QIODevice::WriteOnly);

    QObject context;
    std::optional<bool> opened;
    openWithDesktop(QUrl::fromLocalFile(pdf), &context, [&opened](bool answer) { opened = answer; });
    QDeadlineTimer deadline(30000);
    while (!opened && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }

    ASSERT_TRUE(opened.has_value()) << "no answer";
    EXPECT_EQ(*opened, GetParam().opened);
    if (GetParam().script) {
        EXPECT_EQ(fileBytes(asked), QFile::encodeName(pdf)) << "the opener is given the file";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Openers, DesktopOpener,
    ::testing::Values(OpenerCase{"ProgramOpensIt", "exit 0\n", true},
                      OpenerCase{"NoProgramForTheType",
                                 "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n", false},
                      OpenerCase{"NoOpenerAtAll", nullptr, false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
