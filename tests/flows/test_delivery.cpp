// Delivery of a finished PDF to its destination: the destination holds the old file or the
// complete new one at every moment, whatever fails and wherever the process is killed.
#include "TestSupport.h"

#include "core/DiagnosticLog.h"
#include "flows/Delivery.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QTemporaryDir>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

const QString kPdf = QStringLiteral("plates.pdf");

// A recognisable document of the given size (not all one byte, so a torn copy shows).
QByteArray document(int size, char seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    char *data = bytes.data();
    for (int i = 0; i < size; ++i)
        data[i] = char(seed + (qint64(i) * 7919) % 251);
    return bytes;
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QString diagnosticLog()
{
    return QString::fromUtf8(fileBytes(DiagnosticLog::defaultFileName()).value_or(QByteArray()));
}

// --- One file system ------------------------------------------------------------------------------

#ifdef Q_OS_UNIX
ino_t inodeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}
#endif

TEST(Delivery, OnOneFileSystemTheNewFileIsRenamedOverTheOld)
{
    ScopedWorkDir work(false);
    QDir().mkdir("out");
    const QString destination = QDir("out").filePath(kPdf);
    writeBytes(destination, "the previous plates");
    writeBytes(kPdf, document(300000, 'a'));
#ifdef Q_OS_UNIX
    const ino_t source = inodeOf(kPdf);
#endif

    const Status moved = moveReplacing(kPdf, destination);
    EXPECT_TRUE(moved.ok());

    EXPECT_EQ(moved.reason(), "");
    EXPECT_EQ(fileBytes(destination), document(300000, 'a'));
    EXPECT_FALSE(QFileInfo::exists(kPdf));
    EXPECT_EQ(entriesOf("out"), QStringList{kPdf});
#ifdef Q_OS_UNIX
    EXPECT_EQ(inodeOf(destination), source) << "a rename, not a copy";
#endif
}

// A PDF that replaces one keeps that one's permissions, as on another file system; the
// permissions the new file was made with do not matter.
TEST(Delivery, OnOneFileSystemAReplacedPdfKeepsItsPermissions)
{
    ScopedWorkDir work(false);
    QDir().mkdir("out");
    const QString destination = QDir("out").filePath(kPdf);
    writeBytes(destination, "the previous plates");
    const auto permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    QFile::setPermissions(destination, permissions);
    writeBytes(kPdf, document(3000, 'a'));
    QFile::setPermissions(kPdf, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    EXPECT_TRUE(moveReplacing(kPdf, destination).ok());

    const QFileDevice::Permissions ownerGroupOther(0x7077);
    EXPECT_EQ(QFileInfo(destination).permissions() & ownerGroupOther, permissions & ownerGroupOther);
}

struct Refusal {
    const char *name;
    std::function<QString()> prepare; // the destination
    const char *reason;               // part of the reason
};

void PrintTo(const Refusal &r, std::ostream *os) { *os << r.name; }

class DeliveryRefusals : public ::testing::TestWithParam<Refusal> {};

// Nothing is moved or removed; the reason is returned and stored in the diagnostic log.
TEST_P(DeliveryRefusals, KeepEverythingAndSayWhy)
{
    ScopedWorkDir work(false);
    DiagnosticLog::open();
    writeBytes(kPdf, "new plates");
    QDir().mkdir("out");
    writeBytes(QDir("out").filePath("other.pdf"), "kept");
    const QString destination = GetParam().prepare();
    const QStringList before = entriesOf("out");

    const Status moved = moveReplacing(kPdf, destination);
    EXPECT_FALSE(moved.ok());

    const QString reason = moved.reason();
    EXPECT_TRUE(reason.contains(GetParam().reason)) << reason.toStdString();
    EXPECT_EQ(entriesOf("out"), before);
    EXPECT_EQ(fileBytes(QDir("out").filePath("other.pdf")), QByteArray("kept"));
    if (QString(GetParam().name) != "SourceMissing") {
        EXPECT_EQ(fileBytes(kPdf), QByteArray("new plates")) << "the PDF stays in the working folder";
    }
    EXPECT_TRUE(diagnosticLog().contains("WARNING")) << diagnosticLog().toStdString();
    EXPECT_TRUE(diagnosticLog().contains(reason)) << diagnosticLog().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DeliveryRefusals,
    ::testing::Values(
        Refusal{"SourceMissing", [] { QFile::remove(kPdf); return QDir("out").filePath(kPdf); }, "is missing"},
        Refusal{"FolderMissing", [] { return QDir("gone").filePath(kPdf); }, "does not exist"},
        Refusal{"FolderInTheWay",
                [] {
                    QDir("out").mkdir(kPdf);
                    return QDir("out").filePath(kPdf);
                },
                "is in the way"}),
    [](const auto &info) { return std::string(info.param.name); });

// --- Another file system ---------------------------------------------------------------------------

TEST(DeliveryAcrossFileSystems, CopiesInFullThenRenamesKeepingThePermissions)
{
    ScopedWorkDir work(false);
    ScratchFileSystem other("64m");
    SKIP_WITHOUT(other);
    const QString destination = other.file(kPdf);
    writeBytes(destination, "the previous plates");
    const auto permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    QFile::setPermissions(destination, permissions);
    writeBytes(kPdf, document(3 << 20, 'b'));

    const Status moved = moveReplacing(kPdf, destination);
    EXPECT_TRUE(moved.ok()) << moved.reason().toStdString();

    EXPECT_EQ(moved.reason(), "");
    EXPECT_EQ(fileBytes(destination), document(3 << 20, 'b'));
    const QFileDevice::Permissions ownerGroupOther(0x7077);
    EXPECT_EQ(QFileInfo(destination).permissions() & ownerGroupOther, permissions & ownerGroupOther);
    EXPECT_FALSE(QFileInfo::exists(kPdf)) << "moved, not copied";
    EXPECT_EQ(entriesOf(other.path()), QStringList{kPdf}) << "no partial file left";
}

TEST(DeliveryAcrossFileSystems, FullDestinationKeepsTheOldFileAndSaysWhy)
{
    ScopedWorkDir work(false);
    DiagnosticLog::open();
    ScratchFileSystem other("1m");
    SKIP_WITHOUT(other);
    const QString destination = other.file(kPdf);
    writeBytes(destination, document(100000, 'o'));
    ASSERT_TRUE(other.fill());
    writeBytes(kPdf, document(2 << 20, 'n'));

    const Status moved = moveReplacing(kPdf, destination);
    EXPECT_FALSE(moved.ok());

    EXPECT_TRUE(moved.reason().contains("No space left on device")) << moved.reason().toStdString();
    EXPECT_EQ(fileBytes(destination), document(100000, 'o')) << "the previous PDF is kept whole";
    EXPECT_EQ(entriesOf(other.path()), (QStringList{"filler", kPdf})) << "no partial file left";
    EXPECT_EQ(fileBytes(kPdf), document(2 << 20, 'n')) << "the new PDF stays in the working folder";
    EXPECT_TRUE(diagnosticLog().contains("No space left on device")) << diagnosticLog().toStdString();
}

class PartlyFullDestination : public ::testing::TestWithParam<qint64> {};

// Whether the destination has no room at all or room for part of the PDF (so that a write
// stops part way first), the reason is the system's: "No space left on device".
TEST_P(PartlyFullDestination, SaysNoSpaceLeftOnDevice)
{
    ScopedWorkDir work(false);
    ScratchFileSystem other("4m");
    SKIP_WITHOUT(other);
    ASSERT_TRUE(other.fill());
    const QString filler = other.file("filler");
    ASSERT_TRUE(QFile::resize(filler, QFileInfo(filler).size() - GetParam()));
    writeBytes(kPdf, document(2 << 20, 'n'));

    const Status moved = moveReplacing(kPdf, other.file(kPdf));
    EXPECT_FALSE(moved.ok());
    EXPECT_EQ(moved.reason(), "No space left on device");
    const Result<QString> placed = moveToFreeName(kPdf, other.path(), kPdf);
    EXPECT_FALSE(placed.ok());
    EXPECT_EQ(placed.reason(), "No space left on device");
    EXPECT_EQ(entriesOf(other.path()), QStringList{"filler"}) << "no partial file left";
}

INSTANTIATE_TEST_SUITE_P(Room, PartlyFullDestination, ::testing::Values(qint64(0), qint64(512) << 10),
                         [](const auto &info) { return info.param ? "HalfAMegabyte" : "None"; });

// Names of 241 to 255 bytes (the longest a file system takes) deliver to another file system as
// any other: the fresh file beside the destination gets a shortened name of its own.
TEST(DeliveryAcrossFileSystems, LongestNamesAreDelivered)
{
    ScopedWorkDir work(false);
    ScratchFileSystem other("16m");
    SKIP_WITHOUT(other);
    const std::u32string faces(62, U'\U0001F600'); // four bytes each in UTF-8
    const QString cases[] = {QString(236, 'p') + ".pdf", QString(237, 'p') + ".pdf", QString(251, 'p') + ".pdf",
                             QString(125, QChar(0xe9)) + "q.pdf",
                             QString::fromUcs4(faces.c_str(), int(faces.size())) + "q.pdf", QString(255, 'n')};
    for (const QString &name : cases) {
        SCOPED_TRACE(QFile::encodeName(name).size());
        ASSERT_LE(QFile::encodeName(name).size(), 255);
        const QString destination = other.file(name);
        writeBytes(destination, "the previous plates");
        writeBytes(kPdf, document(100000, 'l'));
        const Status moved = moveReplacing(kPdf, destination);
        EXPECT_TRUE(moved.ok()) << moved.reason().toStdString();
        EXPECT_EQ(fileBytes(destination), document(100000, 'l'));
        EXPECT_EQ(entriesOf(other.path()), QStringList{name}) << "no partial file left";
        QFile::remove(destination);
        writeBytes(kPdf, document(100000, 'm'));
        const Result<QString> placed = moveToFreeName(kPdf, other.path(), name);
        ASSERT_TRUE(placed.ok()) << placed.reason().toStdString();
        EXPECT_EQ(placed.value(), destination);
        EXPECT_EQ(fileBytes(destination), document(100000, 'm'));
        EXPECT_EQ(entriesOf(other.path()), QStringList{name}) << "no partial file left";
        QFile::remove(destination);
    }
}

QByteArray digest(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
}

// The delivery runs in a process of its own, killed (SIGKILL) at growing delays after it began.
// At no moment may the destination be anything but the old or the complete new file.
TEST(DeliveryAcrossFileSystems, KilledPartWayLeavesTheOldOrTheNewFile)
{
    ScopedWorkDir work(false);
    ScratchFileSystem other("256m");
    SKIP_WITHOUT(other);
    const QString destination = other.file(kPdf);
    const QByteArray oldBytes = document(200000, 'o');
    const QByteArray newBytes = document(64 << 20, 'n');
    const QByteArray oldDigest = QCryptographicHash::hash(oldBytes, QCryptographicHash::Sha1);
    const QByteArray newDigest = QCryptographicHash::hash(newBytes, QCryptographicHash::Sha1);

    int interrupted = 0;
    for (const int delayMs : {0, 1, 2, 4, 8, 16, 32, 64}) {
        SCOPED_TRACE(delayMs);
        writeBytes(destination, oldBytes);
        writeBytes(kPdf, newBytes);
        QProcess child;
        child.start(QStringLiteral(ORVELA_DELIVER_FILE), {kPdf, destination});
        ASSERT_TRUE(child.waitForReadyRead(30000)) << "the delivery did not begin";
        QThread::msleep(delayMs);
        child.kill();
        child.waitForFinished(30000);

        const QByteArray found = digest(destination);
        EXPECT_TRUE(found == oldDigest || found == newDigest) << "a torn destination";
        if (found == oldDigest) {
            EXPECT_EQ(digest(kPdf), newDigest) << "the new PDF is lost";
            ++interrupted;
        }
        // What a killed copy leaves is a hidden file of its own name, never the destination.
        for (const QString &entry : entriesOf(other.path())) {
            if (entry != kPdf) {
                EXPECT_TRUE(entry.startsWith("." + kPdf + ".") && entry.endsWith(".part")) << entry.toStdString();
                QFile::remove(other.file(entry));
            }
        }
    }
    EXPECT_GT(interrupted, 0) << "no kill came before the end of the copy: make the document larger";
}

// --- What killed deliveries left ---------------------------------------------------------------------

struct LeftEntry {
    QString name;
    enum Kind { File, Link, Folder } kind;
    int ageHours;
    bool locked;  // by a live writer
    bool removed; // by the next delivery into the folder
};

// The next delivery into a folder removes the fresh files that killed deliveries of PDFs left
// there: only names of exactly that form, only regular files that no writer locks and that are an
// hour old, and links of such names (not what they point to); nothing else.
TEST(AbandonedFreshFiles, NextDeliveryRemovesOnlyThose)
{
    ScopedWorkDir work(false);
    QTemporaryDir elsewhere;
    const QString target = QDir(elsewhere.path()).filePath("kept.pdf");
    writeBytes(target, "kept");
    QDir().mkdir("out");
    const QList<LeftEntry> entries = {
        {".plates.pdf.3f9a01c2.part", LeftEntry::File, 2, false, true},
        {"." + QString(200, 'x') + "~.pdf.0badcafe.part", LeftEntry::File, 30, false, true},
        {".link.pdf.89abcdef.part", LeftEntry::Link, 0, false, true},
        {".writing.pdf.0000abcd.part", LeftEntry::File, 2, true, false},
        {".young.pdf.1234abcd.part", LeftEntry::File, 0, false, false},
        {".notes.txt.3f9a01c2.part", LeftEntry::File, 2, false, false},
        {"plates.pdf.3f9a01c2.part", LeftEntry::File, 2, false, false},
        {".plates.pdf.3F9A01C2.part", LeftEntry::File, 2, false, false},
        {".plates.pdf.3f9a01c.part", LeftEntry::File, 2, false, false},
        {".folder.pdf.3f9a01c2.part", LeftEntry::Folder, 0, false, false},
    };
    std::vector<std::unique_ptr<ForeignLock>> locks;
    for (const LeftEntry &e : entries) {
        const QString path = QDir("out").filePath(e.name);
        if (e.kind == LeftEntry::Link) {
            ASSERT_TRUE(QFile::link(target, path));
            continue;
        }
        if (e.kind == LeftEntry::Folder) {
            ASSERT_TRUE(QDir("out").mkdir(e.name));
            continue;
        }
        writeBytes(path, "part of a PDF");
        const QDateTime then = QDateTime::currentDateTime().addSecs(-3600 * e.ageHours);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(then, QFileDevice::FileModificationTime));
        if (e.locked)
            locks.push_back(std::make_unique<ForeignLock>(path));
    }
    writeBytes(kPdf, document(1000, 'a'));

    ASSERT_TRUE(moveReplacing(kPdf, QDir("out").filePath(kPdf)).ok());

    for (const LeftEntry &e : entries)
        EXPECT_EQ(QFileInfo(QDir("out").filePath(e.name)).exists() || QFileInfo(QDir("out").filePath(e.name)).isSymLink(),
                  !e.removed)
            << e.name.toStdString();
    EXPECT_EQ(fileBytes(target), QByteArray("kept"));
}

// --- A new file that never replaces one -------------------------------------------------------------

TEST(FreeName, NumberGoesBeforeTheLastExtension)
{
    const std::pair<QString, int> cases[] = {{"plates.pdf", 1}, {"plates.pdf", 2}, {"a.b_barcode.pdf", 13},
                                             {"plates", 3}, {".pdf", 2}};
    QStringList named;
    for (const auto &[name, n] : cases)
        named << numberedName(name, n);
    EXPECT_EQ(named, (QStringList{"plates.pdf", "plates-2.pdf", "a.b_barcode-13.pdf", "plates-3", ".pdf-2"}));
}

// A destination folder on the working folder's file system or on another one.
struct Destination {
    const char *name;
    bool otherFileSystem;
};

void PrintTo(const Destination &d, std::ostream *os) { *os << d.name; }

class FreeNameDelivery : public ::testing::TestWithParam<Destination> {
protected:
    void SetUp() override
    {
        if (GetParam().otherFileSystem) {
            SKIP_WITHOUT(other);
            folder = other.path();
        } else {
            ASSERT_TRUE(QDir().mkdir("out"));
            folder = QDir("out").absolutePath();
        }
    }
    QString at(const QString &name) const { return QDir(folder).filePath(name); }

    ScopedWorkDir work{false};
    ScratchFileSystem other{"64m"};
    QString folder;
};

// The name and its next two numbers are taken by a file, a folder and a link to a missing file:
// the PDF takes the fourth, and each of the three stays as it was.
TEST_P(FreeNameDelivery, TakenNamesAreSkippedNeverReplaced)
{
    writeBytes(at(kPdf), "an earlier sheet");
    ASSERT_TRUE(QDir(folder).mkdir("plates-2.pdf"));
    ASSERT_TRUE(QFile::link(at("missing"), at("plates-3.pdf")));
    writeBytes(kPdf, document(300000, 'f'));

    const Result<QString> placed = moveToFreeName(kPdf, folder, kPdf);

    ASSERT_TRUE(placed.ok()) << placed.reason().toStdString();
    EXPECT_EQ(placed.reason(), "");
    EXPECT_EQ(placed.value(), at("plates-4.pdf"));
    EXPECT_EQ(fileBytes(at("plates-4.pdf")), document(300000, 'f'));
    EXPECT_EQ(fileBytes(at(kPdf)), QByteArray("an earlier sheet"));
    EXPECT_TRUE(QFileInfo(at("plates-2.pdf")).isDir());
    EXPECT_TRUE(QFileInfo(at("plates-3.pdf")).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(at("missing"))) << "the link was not written through";
    EXPECT_EQ(entriesOf(folder), (QStringList{"plates-2.pdf", "plates-3.pdf", "plates-4.pdf", kPdf}))
        << "no partial file left";
    EXPECT_FALSE(QFileInfo::exists(kPdf)) << "moved, not copied";
}

// Eight deliveries of eight different PDFs under one name into one folder at the same moment:
// eight names, each holding one of the eight PDFs whole.
TEST_P(FreeNameDelivery, RacingDeliveriesEachKeepTheirOwnPdf)
{
    constexpr int kRuns = 8;
    QList<QByteArray> documents;
    for (int i = 0; i < kRuns; ++i) {
        documents << document(200000 + i, char('a' + i));
        writeBytes(QStringLiteral("run%1.pdf").arg(i), documents.last());
    }
    std::atomic<int> ready{0};
    std::vector<QString> placed(kRuns);
    std::vector<std::thread> runs;
    for (int i = 0; i < kRuns; ++i)
        runs.emplace_back([&, i] {
            ++ready;
            while (ready < kRuns)
                std::this_thread::yield();
            const Result<QString> moved = moveToFreeName(QStringLiteral("run%1.pdf").arg(i), folder, kPdf);
            placed[i] = moved.ok() ? moved.value() : QString();
        });
    for (std::thread &run : runs)
        run.join();

    QStringList expectedNames{kPdf};
    for (int n = 2; n <= kRuns; ++n)
        expectedNames << numberedName(kPdf, n);
    QStringList names;
    for (int i = 0; i < kRuns; ++i) {
        ASSERT_FALSE(placed[i].isEmpty()) << i;
        names << QFileInfo(placed[i]).fileName();
        EXPECT_EQ(fileBytes(placed[i]), documents[i]) << placed[i].toStdString();
    }
    names.sort();
    expectedNames.sort();
    EXPECT_EQ(names, expectedNames);
    EXPECT_EQ(entriesOf(folder), expectedNames) << "no partial file left";
}

INSTANTIATE_TEST_SUITE_P(Folders, FreeNameDelivery,
                         ::testing::Values(Destination{"SameFileSystem", false}, Destination{"OtherFileSystem", true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(FreeNameDelivery, MissingFolderKeepsThePdfAndSaysWhy)
{
    ScopedWorkDir work(false);
    DiagnosticLog::open();
    writeBytes(kPdf, "new plates");
    const Result<QString> placed = moveToFreeName(kPdf, "gone", kPdf);
    EXPECT_FALSE(placed.ok());
    const QString reason = placed.reason();
    EXPECT_TRUE(reason.contains("does not exist")) << reason.toStdString();
    EXPECT_EQ(fileBytes(kPdf), QByteArray("new plates"));
    EXPECT_TRUE(diagnosticLog().contains(reason)) << diagnosticLog().toStdString();
}

} // namespace
