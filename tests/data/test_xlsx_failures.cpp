// Files that are no readable workbook, or lack the sheet: each fails at construction with a
// message that names the file and the fault.
#include "HandMadeZip.h"
#include "TestSupport.h"
#include "XlsxTestHelpers.h"
#include "data/xlHandler.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <functional>

namespace {

// ASSERT_TRUE needs a void function. When it fails it leaves only this function, so the calling
// lambda still returns its path and the test goes on with no file there, recorded as failed.
void writeFile(const QString &path, const QByteArray &bytes)
{
    // The destructor closes and flushes the file on return, so the bytes are in place before
    // ReadExcel opens the path.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Gives an empty array when the fixture cannot be opened. The truncated case would then write an
// empty file and get another reason than the one it expects, so a lost fixture does not pass
// unnoticed.
QByteArray fixtureBytes(const char *name)
{
    QFile file(fixture(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One row of the table. prepare is a function and not a ready path because the table is built
// before a test's working folder exists; the test body calls it with that folder.
struct FailureCase {
    const char *name;
    std::function<QString(const ScopedWorkDir &)> prepare; // returns the path to open
    const char *sheet;
    const char *reason; // after 'Cannot open workbook "path": ', or the whole missing-sheet text
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FailureCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class OpenFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(OpenFailures, ThrowReadExcelErrorNamingFileAndFault)
{
    const FailureCase &c = GetParam();
    ScopedWorkDir dir(false);
    const QString path = c.prepare(dir);
    // fromUtf8 gives the table's narrow literals a fixed encoding before they are compared with
    // the reader's QString.
    const QString reason = QString::fromUtf8(c.reason);
    // A reason beginning with "Workbook" is a whole message whose %1 takes the path; other reasons
    // get the common prefix. The two-argument arg fills both places in one pass, so a percent sign
    // in the path or reason is not taken for a placeholder.
    const QString expected = reason.startsWith(QLatin1String("Workbook"))
                                 ? reason.arg(path)
                                 : QStringLiteral("Cannot open workbook \"%1\": %2").arg(path, reason);
    // Only the constructor runs: the temporary reader is dropped at once, so the error must come
    // from opening, not from a later read. The whole text is compared, path included.
    EXPECT_EQ(readErrorOf([&] { ReadExcel(path, QString::fromUtf8(c.sheet)); }), expected);
}

QString copyOfFixture(const ScopedWorkDir &dir, const char *name)
{
    const QString path = dir.file(QLatin1String(name));
    // QFile::copy does not overwrite, so the name must be free in the folder. If the copy fails,
    // the reader reports another reason than the expected one and the case fails.
    QFile::copy(fixture(name), path);
    return path;
}

INSTANTIATE_TEST_SUITE_P(
    Files, OpenFailures,
    ::testing::Values(
        FailureCase{"missing sheet",
                    [](const ScopedWorkDir &d) { return copyOfFixture(d, "lxw_types.xlsx"); }, "barcode",
                    "Workbook \"%1\" has no sheet \"barcode\""},
        FailureCase{"sheet names match exactly",
                    [](const ScopedWorkDir &d) { return copyOfFixture(d, "opx_types.xlsx"); }, "Barcode_Data",
                    "Workbook \"%1\" has no sheet \"Barcode_Data\""},
        FailureCase{"text file",
                    [](const ScopedWorkDir &d) { return copyOfFixture(d, "not_a_workbook.xlsx"); },
                    "barcode_data",
                    "it is a text file (such as .csv), not an .xlsx workbook; save it as .xlsx in a spreadsheet "
                    "program first"},
        FailureCase{"csv export",
                    [](const ScopedWorkDir &d) {
                        // The text starts with the UTF-8 byte order mark and separates fields with
                        // semicolons, as spreadsheet exports do. The escape \xBF ends before "No."
                        // only because N is no hex digit; a heading starting with A to F would be
                        // swallowed into it.
                        writeFile(d.file("plates.xlsx"), "\xEF\xBB\xBFNo.;Cell sample ID\r\n1;3A123001\r\n");
                        return d.file("plates.xlsx");
                    },
                    "barcode_data",
                    "it is a text file (such as .csv), not an .xlsx workbook; save it as .xlsx in a spreadsheet "
                    "program first"},
        FailureCase{"picture",
                    [](const ScopedWorkDir &d) {
                        // The name ends in .xlsx, so only the content can give the picture away.
                        // The reason differs from the one for text files, so the two kinds must be
                        // told apart.
                        writeFile(d.file("photo.xlsx"), pngDeclaring(10, 10));
                        return d.file("photo.xlsx");
                    },
                    "barcode_data",
                    "it is not an .xlsx workbook (an .xlsx file is a zip package, and this file is none)"},
        FailureCase{"missing file", [](const ScopedWorkDir &d) { return d.file("absent.xlsx"); },
                    "barcode_data", "no such file"},
        FailureCase{"folder",
                    [](const ScopedWorkDir &d) {
                        // A folder may bear a workbook's name, so the extension does not show that
                        // the path is a file.
                        QDir(d.path()).mkdir("folder.xlsx");
                        return d.file("folder.xlsx");
                    },
                    "barcode_data", "it is a folder, not a file"},
        FailureCase{"empty file",
                    [](const ScopedWorkDir &d) {
                        // The braces make an empty QByteArray: the file exists with length 0,
                        // which has to be reported differently from a missing one.
                        writeFile(d.file("empty.xlsx"), {});
                        return d.file("empty.xlsx");
                    },
                    "barcode_data", "the file is empty"},
        FailureCase{"encrypted workbook (OLE container)",
                    [](const ScopedWorkDir &d) {
                        // Eight signature bytes and 4096 zero bytes, 4104 in all. Encrypted
                        // workbooks and old .xls files share this container, which is why the
                        // message names both.
                        writeFile(d.file("locked.xlsx"),
                                  QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(4096, '\0'));
                        return d.file("locked.xlsx");
                    },
                    "barcode_data",
                    "it is a password-protected workbook or an old .xls file, not an .xlsx package"},
        FailureCase{"truncated workbook",
                    [](const ScopedWorkDir &d) {
                        const QByteArray whole = fixtureBytes("lxw_types.xlsx");
                        // A zip keeps its central directory at the end, so the first half still
                        // begins like a package but has lost its index.
                        writeFile(d.file("cut.xlsx"), whole.left(whole.size() / 2));
                        return d.file("cut.xlsx");
                    },
                    "barcode_data", "damaged or truncated zip file"},
        FailureCase{"zip without workbook",
                    [](const ScopedWorkDir &d) {
                        // The zip itself is sound; what it lacks is the workbook part, so this
                        // fails one step later than the damaged file.
                        HandMadeZip zip;
                        zip.add("notes/readme.txt", "just a zip");
                        zip.save(d.file("plain.zip"));
                        return d.file("plain.zip");
                    },
                    "barcode_data", "it holds no workbook (part \"xl/workbook.xml\" is missing)"},
        // Opening either for reading would wait for ever; both are refused before opening.
        FailureCase{"named pipe",
                    [](const ScopedWorkDir &d) {
                        const QString fifo = d.file("plates.xlsx");
                        runProcess("mkfifo", {fifo}, d.path());
                        return fifo;
                    },
                    "barcode_data", "it is not a regular file (a pipe, a device or a socket)"},
        FailureCase{"device", [](const ScopedWorkDir &) { return QStringLiteral("/dev/zero"); }, "barcode_data",
                    "it is not a regular file (a pipe, a device or a socket)"}),
    [](const auto &info) {
        std::string n = info.param.name;
        // Test names may hold only letters, digits and underscores and must be unique: "csv
        // export" becomes "csv_export". Two names that differ only in punctuation would collide.
        // The cast is needed because isalnum is undefined for negative char values.
        for (char &ch : n)
            ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return n;
    });

} // namespace
