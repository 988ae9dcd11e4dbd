#include "render/ImageHandler.h"
#include "render/PdfGathering.h"

#include "test_pdf_tools.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pdftest;

namespace {

const QString kStart = QStringLiteral(" Start to generate PDF file!");
const QString kSuccess = QStringLiteral(" Generate PDF file success!");

bool setImmutable(const QString &file, bool on)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY);
    int flags = 0;
    bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0)
        ::close(fd);
    return done;
}

// One run's surroundings: a working folder with the temporary image folder and a master.
struct Scene {
    explicit Scene(bool withResources = false)
        : dir(withResources)
    {
        QDir().mkpath(tmp_path());
    }
    ~Scene()
    {
        for (const QString &file : undeletable)
            setImmutable(file, false);
    }

    QString page(const QString &name) const { return QDir(tmp_path()).filePath(name); }
    void writePage(const QString &name, int width)
    {
        ASSERT_TRUE(writePng(page(name), {width, 30, PNG_COLOR_TYPE_GRAY, 8}, width));
    }
    // A file the file system refuses to delete: read-only folder for a user, immutable for root.
    bool makeUndeletable(const QString &file)
    {
        if (::geteuid() != 0)
            return ::chmod(QFile::encodeName(tmp_path()).constData(), 0555) == 0;
        if (!setImmutable(file, true))
            return false;
        undeletable << file;
        return true;
    }

    ScopedWorkDir dir;
    RecordingMaster master;
    QStringList undeletable;
};

// Three rows give three pages in row order, whatever order the files were made in; an older
// file of the same name is replaced, the folder removed.
TEST(PdfAssembly, ThreeRowsBecomeThreePagesInRowOrder)
{
    Scene scene(true);
    ImageHandler handler(&scene.master);
    for (const int row : {2, 0, 1})
        scene.writePage(QStringLiteral("IMG_000%1.png").arg(row), 40 + 10 * row);
    const QList<QImage> pages{QImage(scene.page("IMG_0000.png")), QImage(scene.page("IMG_0001.png")),
                              QImage(scene.page("IMG_0002.png"))};
    ASSERT_TRUE(writeFile("out.pdf", QByteArray(100000, 'J')));

    handler.generate_pdf(tmp_path(), "out.pdf");

    EXPECT_EQ(scene.master.messages(), (QStringList{kStart, kSuccess}));
    for (const auto &line : scene.master.lines())
        EXPECT_EQ(line.type, "x");
    EXPECT_EQ(qpdfProblems("out.pdf"), QStringList());
    EXPECT_FALSE(readFile("out.pdf").contains("JJJJ"));
    EXPECT_EQ(pageSizes("out.pdf"), (QList<QSizeF>{{9.6, 7.2}, {12, 7.2}, {14.4, 7.2}}));
    const QList<QImage> shown = extractImages("out.pdf", "extracted");
    ASSERT_EQ(shown.size(), 3);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(imageDifference(shown[row], pages[row]), "") << row;
    EXPECT_FALSE(QFileInfo::exists(tmp_path()));
}

// An empty folder makes no PDF: an empty file delivered under the PDF's name would replace a good
// document beside the workbook. The older file stays, and so does the folder.
TEST(PdfAssembly, EmptyFolderMakesNoPdfAndKeepsTheOlderFile)
{
    Scene scene;
    ASSERT_TRUE(writeFile("out.pdf", "an older document"));

    try {
        assemblePdf(scene.master, tmp_path(), "out.pdf");
        FAIL() << "no error";
    } catch (const std::runtime_error &e) {
        EXPECT_PRED_FORMAT2(::testing::IsSubstring, "holds no page images", e.what());
    }

    EXPECT_EQ(scene.master.messages(), QStringList{kStart});
    EXPECT_EQ(readFile("out.pdf"), "an older document");
    EXPECT_TRUE(QFileInfo(tmp_path()).isDir());
}

// A link standing at the PDF's name is replaced by the PDF; the file it points to (or would
// make) is never written.
TEST(PdfAssembly, LinkAtTheOutputNameIsReplacedNotWrittenThrough)
{
    for (const bool targetExists : {true, false}) {
        SCOPED_TRACE(targetExists ? "link to a file" : "dangling link");
        Scene scene;
        scene.writePage("IMG_0000.png", 40);
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath("precious.txt");
        if (targetExists) {
            ASSERT_TRUE(writeFile(target, "precious"));
        }
        ASSERT_TRUE(QFile::link(target, "out.pdf"));

        assemblePdf(scene.master, tmp_path(), "out.pdf");

        EXPECT_FALSE(QFileInfo("out.pdf").isSymLink());
        EXPECT_EQ(qpdfProblems("out.pdf"), QStringList());
        EXPECT_EQ(pageSizes("out.pdf").size(), 1);
        EXPECT_EQ(entriesOf(elsewhere.path()), targetExists ? QStringList{"precious.txt"} : QStringList());
        if (targetExists) {
            EXPECT_EQ(readFile(target), "precious");
        }
    }
}

// A full disk fails the write: the older file under the PDF's name stays whole, no partial file
// is left, the pages stay for another try.
TEST(PdfAssembly, FullDiskKeepsTheOlderFile)
{
    ScratchFileSystem disk("1m");
    SKIP_WITHOUT(disk);
    Scene scene;
    scene.writePage("IMG_0000.png", 40);
    const QString output = disk.file("out.pdf");
    ASSERT_TRUE(writeFile(output, "an older document"));
    ASSERT_TRUE(disk.fill());

    try {
        assemblePdf(scene.master, tmp_path(), output);
        FAIL() << "no error";
    } catch (const std::runtime_error &e) {
        EXPECT_PRED_FORMAT2(::testing::IsSubstring, "No space left on device", e.what());
    }

    EXPECT_EQ(readFile(output), "an older document");
    EXPECT_EQ(entriesOf(disk.path()), (QStringList{"filler", "out.pdf"}));
    EXPECT_EQ(entriesOf(tmp_path()), QStringList{"IMG_0000.png"});
}

enum class Output { Absent, Complete };

struct Failure {
    const char *name;
    std::function<bool(Scene &)> prepare; // false: the fault cannot be made here
    const char *output;
    const char *error;    // part of the error text
    bool startLine;       // written before the failure
    Output result;
};

void PrintTo(const Failure &failure, std::ostream *os) { *os << failure.name; }

class PdfAssemblyFailures : public ::testing::TestWithParam<Failure> {};

// Every failure reaches the caller; no success line; the folder is left as described for each;
// the output exists only when it is complete.
TEST_P(PdfAssemblyFailures, LeaveTheRunAsDescribed)
{
    const Failure failure = GetParam();
    Scene scene;
    scene.writePage("IMG_0000.png", 40);
    scene.writePage("IMG_0001.png", 50);
    if (!failure.prepare(scene))
        GTEST_SKIP() << "this file system cannot make the fault";
    const bool folderBefore = QFileInfo(tmp_path()).isDir();

    try {
        assemblePdf(scene.master, tmp_path(), failure.output);
        FAIL() << "no error";
    } catch (const std::runtime_error &e) {
        EXPECT_PRED_FORMAT2(::testing::IsSubstring, failure.error, e.what());
    }

    EXPECT_EQ(scene.master.messages(), failure.startLine ? QStringList{kStart} : QStringList());
    EXPECT_EQ(QFileInfo(tmp_path()).isDir(), folderBefore);
    const QFileInfo output(failure.output);
    EXPECT_EQ(output.isFile(), failure.result != Output::Absent);
    for (const QString &entry : entriesOf("."))
        EXPECT_FALSE(entry.endsWith(".part")) << "a partial file is left: " << entry.toStdString();
    if (failure.result == Output::Complete) {
        EXPECT_EQ(qpdfProblems(failure.output), QStringList());
        EXPECT_EQ(pageSizes(failure.output).size(), 2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Paths, PdfAssemblyFailures,
    ::testing::Values(
        Failure{"FolderMissing", [](Scene &) { return QDir(tmp_path()).removeRecursively(); }, "out.pdf",
                "Cannot list the page folder", false, Output::Absent},
        Failure{"FolderIsAFile",
                [](Scene &) { return QDir(tmp_path()).removeRecursively() && writeFile(tmp_path(), "x"); },
                "out.pdf", "Cannot list the page folder", false, Output::Absent},
        Failure{"OutputCannotBeCreated", [](Scene &) { return QDir().mkdir("out.pdf"); }, "out.pdf",
                "Cannot create the PDF file", true, Output::Absent},
        Failure{"OutputFolderMissing", [](Scene &) { return true; }, "missing/out.pdf",
                "Cannot create the PDF file", true, Output::Absent},
        Failure{"NotAPng", [](Scene &s) { return writeFile(s.page("notes.txt"), "rows 1-2\n"); }, "out.pdf",
                "notes.txt cannot be used: it is not a PNG file", true, Output::Absent},
        Failure{"Subfolder", [](Scene &s) { return QDir().mkdir(s.page("IMG_0002")); }, "out.pdf",
                "IMG_0002 cannot be used: it is a folder", true, Output::Absent},
        Failure{"DataFailsWhileWriting",
                [](Scene &s) { return writeFile(s.page("IMG_0001.png"), pngWithGarbageData(PNG_COLOR_TYPE_RGB)); },
                "out.pdf", "IMG_0001.png cannot be used: its image data cannot be decoded", true, Output::Absent},
        Failure{"FolderCannotBeRemoved", [](Scene &s) { return s.makeUndeletable(s.page("IMG_0001.png")); },
                "out.pdf", "tmp", true, Output::Complete}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
