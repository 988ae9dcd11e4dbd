// Every file and folder the program makes gets the permissions the umask leaves (0666 for files,
// 0777 for folders), however it is made: straight, under a fresh name and renamed, or moved to
// its destination.
#include "TestSupport.h"
#include "WorkbookWriter.h"

#include "bin/settings.h"
#include "core/DiagnosticLog.h"
#include "data/barcodeData.h"
#include "flows/BatchPass.h"
#include "flows/SingleLabel.h"
#include "flows/WorkingFolderHold.h"
#include "render/ImageHandler.h"
#include "render/TempFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

namespace {

// One case of the suite: make runs real program code and returns the path of what it made, and
// folder picks both the expected kind and the base mode, 0777 or 0666.
struct MadeFile {
    const char *name;
    bool folder;
    // Makes the file in the current (working) folder; returns its path. out is a folder of its own.
    std::function<QString(const QString &out)> make;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const MadeFile &c, std::ostream *os) { *os << c.name; }

// The PDF's name is looked up in out rather than assumed. With none or several PDFs there the path
// is empty, so the lstat in the test fails.
QString singlePdf(const QString &out)
{
    RecordingMaster master;
    Settings settings;
    ImageHandler composer(&master);
    makeSingleLabel(master, &settings, composer, SingleValues::fromSettings(settings), out, [](auto) {});
    const QStringList pdfs = QDir(out).entryList({"*.pdf"}, QDir::Files);
    return pdfs.size() == 1 ? QDir(out).filePath(pdfs[0]) : QString();
}

// The workbook shares the out folder with the PDF, so the result is addressed by name. The outcome
// of the pass is not checked here; a missing PDF shows up when lstat fails.
QString batchPdf(const QString &out)
{
    const QString book = QDir(out).filePath("plates.xlsx");
    writeLabelWorkbook(book, validRows(2));
    RecordingMaster master;
    master.setFlag(true);
    BarcodeData record(&master, book);
    ImageHandler composer(&master);
    runBatchPass(master, record, composer, {"plates.pdf", out});
    return QDir(out).filePath("plates.pdf");
}

const MadeFile kMadeFiles[] = {
    {"LockFile", false, [](const QString &) { WorkingFolderHold::tryTake(); return QString(kRunLockName); }},
    {"DiagnosticLog", false, [](const QString &) { DiagnosticLog::open(); return DiagnosticLog::defaultFileName(); }},
    {"Settings", false, [](const QString &) { Settings().save_to_disk(); return QStringLiteral("Orvela_Tessaroon.ini"); }},
    {"SymbolFile", false, [](const QString &) { barcode().drawBarcode("3A123001Y"); return barcode::fileName(); }},
    {"TemporaryFolder", true, [](const QString &) { Mkdir(tmp_path()); return tmp_path(); }},
    {"PageImage", false,
     [](const QString &) {
         RecordingMaster master;
         Mkdir(tmp_path());
         ImageHandler(&master).composeSheet("SingleMode", "3A123001001AXX", "3A123001Y", QString(), kSingleCellSymbolSize);
         return tmp_path() + "/IMG_SingleMode.png";
     }},
    {"PdfGatheredFromPages", false,
     [](const QString &) {
         RecordingMaster master;
         Mkdir(tmp_path());
         ImageHandler composer(&master);
         composer.composeSheet("SingleMode", "3A123001001AXX", "3A123001Y", QString(), kSingleCellSymbolSize);
         composer.generate_pdf("gathered.pdf");
         return QStringLiteral("gathered.pdf");
     }},
    {"SingleModePdf", false, singlePdf},
    {"BatchPdf", false, batchPdf},
};

class FileModes : public ::testing::TestWithParam<MadeFile> {};

TEST_P(FileModes, FollowTheUmask)
{
    // Two masks tell a mode that follows the umask from a fixed one: a hard-coded 0644 would match
    // under 022 but fail under 027, where a file must be 0640.
    for (const mode_t mask : {mode_t(022), mode_t(027)}) {
        SCOPED_TRACE(mask);
        ScopedWorkDir work;
        QTemporaryDir out;
        // The umask belongs to the whole process, so it is changed only around make, after both
        // scratch folders exist, and put back before an ASSERT can leave the test early.
        const mode_t before = ::umask(mask);
        const QString path = GetParam().make(out.path());
        ::umask(before);
        struct stat made {};
        // lstat does not follow a link, so the entry itself is judged and not its target.
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &made), 0) << path.toStdString();
        EXPECT_EQ(S_ISDIR(made.st_mode), GetParam().folder);
        const mode_t expected = (GetParam().folder ? 0777 : 0666) & ~mask;
        // The 07777 mask keeps the setuid, setgid and sticky bits, so a stray one fails too.
        EXPECT_EQ(made.st_mode & 07777, expected) << std::oct << (made.st_mode & 07777) << " for " << path.toStdString();
    }
}

// Case names become test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(EveryFileTheProgramMakes, FileModes, ::testing::ValuesIn(kMadeFiles),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
