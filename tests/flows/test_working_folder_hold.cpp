// The run's hold on its working folder: a lock file removed or replaced during the run, and a
// folder where the lock file cannot be made.
#include "TestSupport.h"

#include "flows/WorkingFolderHold.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>

#include <unistd.h>

namespace {

const QString kLock = QString::fromLatin1(kRunLockName);

struct LockChange {
    const char *name;
    // Changes the lock file behind the holder's back; what it returns lives until the end.
    std::function<std::shared_ptr<ForeignLock>()> change;
    bool stillHeld;
};

void PrintTo(const LockChange &c, std::ostream *os) { *os << c.name; }

// A file made beside the lock file and renamed over it: the name now names another file.
void renameOverTheLock(const QString &from)
{
    ASSERT_EQ(::rename(QFile::encodeName(from).constData(), QFile::encodeName(kLock).constData()), 0);
}

const LockChange kChanges[] = {
    {"Untouched", [] { return nullptr; }, true},
    {"Removed", [] { QFile::remove(kLock); return nullptr; }, true},
    {"ReplacedByAFreeFile",
     [] {
         QFile("other").open(QIODevice::WriteOnly);
         renameOverTheLock("other");
         return nullptr;
     },
     true},
    {"ReplacedByAnotherRunsLock",
     [] {
         auto other = std::make_shared<ForeignLock>("other");
         renameOverTheLock("other");
         return other;
     },
     false},
};

class HoldConfirmation : public ::testing::TestWithParam<LockChange> {};

// Whatever happened to the lock file, a hold that confirms keeps every other run out again: the
// file at the name is locked, by this process. A hold that finds another run's lock there says
// so, and no longer counts as held.
TEST_P(HoldConfirmation, LocksWhatStandsAtTheNameOrSaysWhoHoldsIt)
{
    ScopedWorkDir work(false);
    WorkingFolderHold hold = WorkingFolderHold::tryTake();
    ASSERT_TRUE(hold.held());
    const std::shared_ptr<ForeignLock> other = GetParam().change();

    const Status confirmed = hold.confirm();
    EXPECT_EQ(confirmed.ok(), GetParam().stillHeld) << confirmed.reason().toStdString();

    EXPECT_EQ(hold.held(), GetParam().stillHeld);
    if (GetParam().stillHeld) {
        EXPECT_EQ(fileBytes(kLock), QByteArray::number(QCoreApplication::applicationPid()) + '\n');
        EXPECT_FALSE(ForeignLock::isFree(kLock)) << "a second run would take the folder";
        EXPECT_TRUE(hold.confirm().ok()) << "and stays so";
    } else {
        EXPECT_EQ(confirmed.reason(), "The working folder is in use by another process");
        EXPECT_EQ(hold.status().reason(), confirmed.reason());
        EXPECT_TRUE(hold.status().heldElsewhere);
    }
    hold.release();
    if (!other) {
        EXPECT_TRUE(ForeignLock::isFree(kLock));
    }
}

INSTANTIATE_TEST_SUITE_P(LockFile, HoldConfirmation, ::testing::ValuesIn(kChanges),
                         [](const auto &info) { return std::string(info.param.name); });

// A working folder on a read-only file system: the reason is that one, not that the lock file
// is missing.
TEST(WorkingFolderHold, ReadOnlyFolderIsReportedAsSuch)
{
    ScratchFileSystem scratch("1m");
    SKIP_WITHOUT(scratch);
    ASSERT_EQ(runProcess("mount", {"-o", "remount,ro", scratch.path()}, QDir::tempPath()).exitCode, 0);
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(scratch.path()));
    const WorkingFolderHold hold = WorkingFolderHold::tryTake();
    QDir::setCurrent(previous);
    EXPECT_FALSE(hold.held());
    EXPECT_FALSE(hold.status().heldElsewhere);
    EXPECT_EQ(hold.status().reason(),
              "Cannot lock the working folder through \"BarcodeGenerator.lock\": Read-only file system");
}

} // namespace

namespace {

// What killed runs left beside what the operator keeps: taking the folder removes every name
// marked as an unfinished PDF and every other name of such a file, and nothing else.
TEST(WorkingFolderHold, TakingTheFolderRemovesWhatKilledRunsLeftAndNothingElse)
{
    ScopedWorkDir work(false);
    QTemporaryDir elsewhere;
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(bytes);
    };
    const QString precious = QDir(elsewhere.path()).filePath("precious.pdf");
    write(precious, "precious");
    // Left by killed runs.
    write(".BarcodeGenerator-aB3dE9.pdf.part", "growing");
    write(".BarcodeGenerator-Zz0011.pdf", "finished, not delivered");
    ASSERT_TRUE(QFile::link(precious, ".BarcodeGenerator-l1nked.pdf.part"));
    ASSERT_EQ(::link(".BarcodeGenerator-Zz0011.pdf", "plates-2.pdf"), 0); // its working name
    write("..BarcodeGenerator-Qq7788.pdf.0a1b2c3d.part", "");
    // The operator's: a PDF, two names of one file of their own, names that only look alike.
    write("plates.pdf", "mine");
    write("notes.pdf", "mine too");
    ASSERT_EQ(::link("notes.pdf", "notes-copy.pdf"), 0);
    for (const char *name : {".BarcodeGenerator-toolong.pdf", "BarcodeGenerator-aB3dE9.pdf", ".BarcodeGenerator-aB3dE9.pdf.bak",
                             ".plates.pdf.0a1b2c3d.part"})
        write(name, "not a run's");

    const WorkingFolderHold hold = WorkingFolderHold::tryTake();
    ASSERT_TRUE(hold.held()) << hold.status().reason().toStdString();

    EXPECT_EQ(entriesOf("."), (QStringList{".BarcodeGenerator-aB3dE9.pdf.bak", ".BarcodeGenerator-toolong.pdf",
                                           ".plates.pdf.0a1b2c3d.part", "BarcodeGenerator-aB3dE9.pdf",
                                           "BarcodeGenerator.lock", "notes-copy.pdf", "notes.pdf", "plates.pdf"}));
    EXPECT_EQ(fileBytes(precious), QByteArray("precious")) << "a link is removed, not followed";
    EXPECT_EQ(fileBytes("plates.pdf"), QByteArray("mine"));
}

} // namespace
