// Clearing (Mkdir) and removing (Rmdir) the temporary image folder never follows a symbolic link:
// whatever "tmp" or its entries point to stays as it was.
#include "TestSupport.h"

#include "render/ImageHandler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

namespace {

// ASSERT_TRUE inside a helper returns from the helper alone, so the caller runs on after a failed
// open. A relative path goes into the current folder, hence the working folder must be set before
// a case's prepare runs. The file is closed, and its bytes flushed, on return.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// A folder outside the working folder with a file and a subfolder: what links point to.
struct Outside {
    Outside()
    {
        writeFile(dir.filePath("precious.txt"), "precious");
        QDir(dir.path()).mkdir("sub");
        writeFile(dir.filePath("sub/inner.txt"), "inner");
    }
    void expectUntouched() const
    {
        // entriesOf gives a sorted list of one level, so an added, lost or renamed entry shows
        // here, while the subfolder's file needs the separate check below.
        EXPECT_EQ(entriesOf(dir.path()), (QStringList{"precious.txt", "sub"}));
        EXPECT_EQ(fileBytes(dir.filePath("precious.txt")), QByteArray("precious"));
        EXPECT_EQ(fileBytes(dir.filePath("sub/inner.txt")), QByteArray("inner"));
    }
    QTemporaryDir dir;
};

struct FolderCase {
    const char *name;
    std::function<void(const Outside &)> prepare; // makes "tmp" in the working folder
    // The test looks for this as a substring of the exception's text, so a fragment of the message
    // is enough.
    const char *mkdirError;                         // part of the error; nullptr: Mkdir succeeds
    const char *rmdirError;                         // the same for Rmdir
    bool fileLeftAlone = false;                     // Rmdir leaves a file named "tmp" where it is
};

// Names the case in a failure report, where GoogleTest would otherwise dump the struct's bytes.
void PrintTo(const FolderCase &c, std::ostream *os) { *os << c.name; }

class TemporaryFolder : public ::testing::TestWithParam<FolderCase> {};

TEST_P(TemporaryFolder, IsClearedAndRemovedWithoutFollowingLinks)
{
    const FolderCase &c = GetParam();
    // Taken once before either scratch folder is entered and then used in both, so the test relies
    // on a relative path that names the "tmp" made by prepare.
    const QString tmp = tmp_path();
    const std::tuple<const char *, std::function<void()>, const char *> operations[] = {
        {"Mkdir", [&] { Mkdir(tmp); }, c.mkdirError}, {"Rmdir", [&] { Rmdir(tmp); }, c.rmdirError}};
    for (const auto &[name, operation, error] : operations) {
        SCOPED_TRACE(name);
        // Each operation gets a new working folder and new outside data, so Rmdir starts from the
        // prepared state and not from what Mkdir left.
        ScopedWorkDir work(false);
        const Outside outside;
        c.prepare(outside);
        const QFileInfo before(tmp);
        const QString linkTarget = before.symLinkTarget();
        // Only the "File" case sets fileLeftAlone: there Rmdir must return without an error and
        // keep the file, while Mkdir must throw.
        const bool leftAlone = QString(name) == "Rmdir" && c.fileLeftAlone;

        if (error || leftAlone) {
            if (error) {
                try {
                    operation();
                    // ADD_FAILURE lets the checks below and the second operation still run; FAIL
                    // would leave the test here.
                    ADD_FAILURE() << "no error";
                } catch (const std::runtime_error &e) {
                    // IsSubstring takes the needle first. The message must hold both the case's
                    // fragment and the path.
                    EXPECT_PRED_FORMAT2(::testing::IsSubstring, error, e.what());
                    EXPECT_PRED_FORMAT2(::testing::IsSubstring, tmp.toStdString(), e.what());
                }
            } else {
                operation();
            }
            const QFileInfo after(tmp);
            EXPECT_EQ(after.isSymLink(), before.isSymLink()) << "left as it was";
            EXPECT_EQ(after.symLinkTarget(), linkTarget);
            EXPECT_EQ(after.isFile(), before.isFile());
        } else {
            operation();
            if (QString(name) == "Mkdir") {
                // isDir() follows links, so a link to a folder would pass without the second
                // condition.
                EXPECT_TRUE(QFileInfo(tmp).isDir() && !QFileInfo(tmp).isSymLink());
                EXPECT_EQ(entriesOf(tmp), QStringList());
            } else {
                // exists() is false for a link whose target is missing, so a leftover dangling
                // link shows only through isSymLink().
                EXPECT_FALSE(QFileInfo::exists(tmp) || QFileInfo(tmp).isSymLink());
            }
        }
        outside.expectUntouched();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TemporaryFolder,
    ::testing::Values(
        FolderCase{"Missing", [](const Outside &) {}, nullptr, nullptr},
        FolderCase{"FolderWithPagesAndSubfolder",
                   [](const Outside &) {
                       QDir().mkpath("tmp/sub");
                       writeFile("tmp/IMG_0000.png", "page");
                       writeFile("tmp/sub/x", "x");
                   },
                   nullptr, nullptr},
        FolderCase{"LinksInsideAreRemovedAsLinks",
                   [](const Outside &o) {
                       // The link targets lie in the outside folder. Following "to-folder" while
                       // clearing would delete precious.txt and sub, which expectUntouched() then
                       // reports.
                       QDir().mkdir("tmp");
                       QFile::link(o.dir.path(), "tmp/to-folder");
                       QFile::link(o.dir.filePath("sub"), "tmp/to-subfolder");
                       QFile::link(o.dir.filePath("precious.txt"), "tmp/IMG_0000.png");
                   },
                   nullptr, nullptr},
        FolderCase{"LinkToAFolder", [](const Outside &o) { QFile::link(o.dir.path(), "tmp"); }, "symbolic link",
                   "symbolic link"},
        FolderCase{"DanglingLink", [](const Outside &o) { QFile::link(o.dir.filePath("none"), "tmp"); },
                   "symbolic link", "symbolic link"},
        FolderCase{"LinkToAFile", [](const Outside &o) { QFile::link(o.dir.filePath("precious.txt"), "tmp"); },
                   "symbolic link", "symbolic link"},
        FolderCase{"File", [](const Outside &) { writeFile("tmp", "not a folder"); },
                   "a file of that name is in the way", nullptr, true}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
