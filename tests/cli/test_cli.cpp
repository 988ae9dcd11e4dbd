// orvela-cli as a process: exit status, status lines on standard output, PDFs and settings.
#include "TestSupport.h"
#include "WorkbookWriter.h"

#include "bin/settings.h"
#include "render/PageProbe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// The macro must expand to a string literal, because QStringLiteral builds its data at compile
// time. Tests start this program as a separate process and judge it by its exit status, its two
// output streams and the files it leaves behind.
const QString kCli = QStringLiteral(ORVELA_CLI_PATH);

// The program runs in the test's current directory, so relative names such as the settings file,
// "tmp" and "background.png" mean the same files to both. A ScopedWorkDir has to be alive before
// the call.
ProcessResult cli(const QStringList &args)
{
    return runProcess(kCli, args, QDir::currentPath());
}

// Status lines without their time stamps; every line of standard output must be one.
QStringList statusLines(const QString &out)
{
    QStringList lines;
    const QRegularExpression stamp("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d >>> (System|Warning|ERROR): ");
    for (const QString &line : out.split('\n', Qt::SkipEmptyParts)) {
        // The check does not end the function: a malformed line is reported and still collected,
        // so the caller's comparison shows it as well.
        EXPECT_TRUE(stamp.match(line).hasMatch()) << line.toStdString();
        // A stamp such as "2024-01-31 08:15:00" has 10 + 1 + 8 = 19 characters. The space after it
        // stays, which is why the expected lines begin with " >>> ".
        lines << line.mid(19);
    }
    return lines;
}


// What the five symbols of a page read back as, in layout order.
QStringList readSymbols(const QImage &page, int cellSide)
{
    QStringList texts;
    // The order is cell, cell, bottle, vial, vial, so index 0 is a cell symbol and index 2 the
    // bottle symbol. Only the cell side varies: callers pass 120 for a single label and 115 for a
    // batch page. A symbol that does not decode becomes "none", which keeps the list at five
    // entries.
    for (const QRect &box : {QRect(barcode_cell1_pos, QSize(cellSide, cellSide)), QRect(barcode_cell2_pos, QSize(cellSide, cellSide)),
                             QRect(barcode_bottle_pos, QSize(113, 113)), QRect(barcode_vial1_pos, QSize(108, 108)),
                             QRect(barcode_vial2_pos, QSize(108, 108))})
        texts << QString::fromStdString(decodeDataMatrix(page, probe::pageRect(box)).value_or("none"));
    return texts;
}

// Gives -1 when pdfinfo prints no page count, for example because the PDF does not exist. No
// expected count is negative, so a missing file fails the comparison without a check of its own.
int pdfPages(const QString &pdf)
{
    const ProcessResult r = runProcess("pdfinfo", {pdf}, QDir::tempPath());
    const auto m = QRegularExpression("Pages:\\s+(\\d+)").match(r.out);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

TEST(CliUsage, ExitStatusTwoForUsageErrors)
{
    ScopedWorkDir work;
    // In order: no command, an unknown command, no folder, a folder option without its value, an
    // unknown option, a batch without a workbook, and a batch with two.
    const QStringList cases[] = {{}, {"print"}, {"single"}, {"single", "--folder"}, {"single", "--folder", ".", "--colour", "x"},
                                 {"batch"}, {"batch", "a.xlsx", "b.xlsx"}};
    for (const QStringList &args : cases) {
        const ProcessResult r = cli(args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << "usage goes to standard error";
        EXPECT_TRUE(isUsageError(r.err)) << r.err.toStdString();
    }
    const ProcessResult help = cli({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("single --folder DIR"));
    EXPECT_TRUE(help.out.contains("--no-verify"));
    const ProcessResult version = cli({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // The whole output is compared, so this line has to change together with the program's
    // version.
    EXPECT_EQ(version.out, "orvela-cli 1.0.6\n");
}

// Follows one label from mixed sources to the delivered PDF and back into the settings file. The
// process has ended before Settings is constructed, so the values read there are the ones it
// wrote.
TEST(CliSingle, DeliversThePdfAndRemembersTheValues)
{
    ScopedWorkDir work;
    QTemporaryDir out;
    {
        QFile ini("Orvela_Tessaroon.ini");
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // cell_user is not given on the command line and must come from here; user_info is given
        // there as empty and must win over this text.
        ini.write("[General]\ncell_user = AB\nuser_info = from settings\n");
    }
    const ProcessResult r = cli({"single", "--remembered", "--remember", "--folder", out.path(), "--cell-sample-id", "9Z000001",
                                 "--user-info", ""});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(statusLines(r.out), (QStringList{" >>> System:  Start to generate PDF file!",
                                               " >>> System:  Generate PDF file success!"}));
    // Only the end of the file name is fixed, so the PDF is found by pattern, and the size check
    // makes pdfs[0] valid.
    const QStringList pdfs = QDir(out.path()).entryList({"*_barcode.pdf"});
    ASSERT_EQ(pdfs.size(), 1);
    EXPECT_EQ(pdfPages(QDir(out.path()).filePath(pdfs[0])), 1);
    QTemporaryDir pages;
    // pdfimages takes "p" as a prefix and numbers the images from zero, so the first one becomes
    // p-000.png.
    ASSERT_EQ(runProcess("pdfimages", {"-png", QDir(out.path()).filePath(pdfs[0]), pages.filePath("p")}, pages.path()).exitCode, 0);
    const QImage page(pages.filePath("p-000.png"));
    // The rectangle is in page pixels, four to a layout unit: 480 is 4 x 120 and, for the bottle
    // symbol below, 452 is 4 x 113. The text joins 9Z000001 from the option, 001 and A from the
    // defaults, and AB from the settings file.
    EXPECT_EQ(decodeDataMatrix(page, {260, 880, 480, 480}).value_or("none"), "9Z000001001AAB");
    // Neither the options nor the settings file name a bottle ID or user, so this symbol shows the
    // defaults.
    EXPECT_EQ(decodeDataMatrix(page, {1920, 252, 452, 452}).value_or("none"), "3A123001Y");

    const Settings saved;
    EXPECT_EQ(saved.cell_sample_id, "9Z000001");
    EXPECT_EQ(saved.cell_user, "AB");
    EXPECT_EQ(saved.user_info, "") << "an option given empty sets the value empty";
    // The temporary folder is gone and the PDF has left the working folder, so nothing but the
    // delivered file remains.
    EXPECT_FALSE(QFileInfo::exists("tmp"));
    EXPECT_TRUE(QDir(".").entryList({"*.pdf"}).isEmpty());
}

TEST(CliSingle, BadValuesGiveErrorLinesAndExitOne)
{
    ScopedWorkDir work;
    QTemporaryDir out;
    const ProcessResult r = cli({"single", "--remembered", "--remember", "--folder", out.path(), "--cell-op", "", "--bot-user", "YY"});
    EXPECT_EQ(r.exitCode, 1);
    // Both faults are reported in one run, and there is no "Start to generate" line: the values
    // are checked before any generation begins.
    EXPECT_EQ(statusLines(r.out), (QStringList{" >>> ERROR: Invalid cell op!", " >>> ERROR: Invalid bottle/vial user info!"}));
    EXPECT_TRUE(QDir(out.path()).isEmpty());
    // Although --remember was given, rejected values must not reach the settings file; here it is
    // not even created.
    EXPECT_FALSE(QFile::exists("Orvela_Tessaroon.ini"));

    const ProcessResult missing = cli({"single", "--remembered", "--folder", out.filePath("gone")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(statusLines(missing.out), QStringList{" >>> ERROR: Invalid selected folder!"});
}

// single makes its label of the seven values on the command line; --remembered takes the values
// not given from the settings file, naming each on standard error, and only --remember changes
// that file.
TEST(CliSingle, EveryValueFromTheCommandLineOrNamedFromTheSettings)
{
    ScopedWorkDir work;
    // Holds only two of the seven label values, so a remembered run must name some as read from
    // the file and others as defaults. The unknown key, the other section and its comment are
    // there to show what a save has to leave alone.
    const QByteArray ini = "[General]\nbot_sample_id = 6D440002\nbot_user = X\nfoo=bar\n[Printer]\n# the lab's second\nname = lab 2\n";
    const QStringList all = {"--cell-sample-id", "8F660001", "--cell-method-id", "042", "--cell-op", "B",
                             "--cell-user", "QC7", "--bot-sample-id", "8F660002", "--bot-user", "Z",
                             "--user-info", "Plate 7"};
    const QString fromFile = "(remembered in Orvela_Tessaroon.ini)";
    const QString byDefault = "(the default: Orvela_Tessaroon.ini does not hold it)";
    struct Case {
        const char *name;
        QStringList args;
        int exitCode;
        QStringList said;     // standard error before the PDF's path
        QStringList symbols;  // the cell and the bottle symbol; empty: no PDF
        QByteArray iniAfter;  // empty: unchanged
        bool iniIsFolder = false;
    };
    // The first case fails although the file holds the bottle values, because they count only with
    // --remembered. In the second, 8F660001 + 001 + A + XXXX gives the cell text and 6D440002 + X
    // the bottle text. With --remember, keys already in General change in place, and those it
    // lacks are appended at the end of that section, before [Printer].
    const Case cases[] = {
        {"one value only", {"--cell-sample-id", "8F660001"}, 2,
         {"orvela-cli: single needs every label value; missing: --cell-method-id, --cell-op, --cell-user, "
          "--bot-sample-id, --bot-user, --user-info (--remembered takes them from Orvela_Tessaroon.ini)"},
         {}, {}},
        {"the others remembered", {"--remembered", "--cell-sample-id", "8F660001"}, 0,
         {"orvela-cli: --cell-method-id \"001\" " + byDefault, "orvela-cli: --cell-op \"A\" " + byDefault,
          "orvela-cli: --cell-user \"XXXX\" " + byDefault, "orvela-cli: --bot-sample-id \"6D440002\" " + fromFile,
          "orvela-cli: --bot-user \"X\" " + fromFile, "orvela-cli: --user-info \"Y\" " + byDefault},
         {"8F660001001AXXXX", "6D440002X"}, {}},
        {"every value given", all, 0, {}, {"8F660001042BQC7", "8F660002Z"}, {}},
        {"every value given and remembered", all + QStringList{"--remember"}, 0, {}, {"8F660001042BQC7", "8F660002Z"},
         "[General]\nbot_sample_id = 8F660002\nbot_user = Z\nfoo=bar\ncell_sample_id = 8F660001\ncell_method_id = 042\n"
         "cell_op = B\ncell_user = QC7\nuser_info = Plate 7\nfile_path = ./\nsingle_file_path = ./\n"
         "[Printer]\n# the lab's second\nname = lab 2\n"},
        {"remembered from a settings file that cannot be read", {"--remembered", "--cell-sample-id", "8F660001"}, 1,
         {"orvela-cli: The settings file \"" + work.file("Orvela_Tessaroon.ini")
          + "\" cannot be read: it is a folder; no value of --cell-method-id, --cell-op, --cell-user, "
            "--bot-sample-id, --bot-user, --user-info is taken from it"},
         {}, {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir out;
        // The cases share one working folder, and the previous one may have left either a file or
        // a folder under this name. Whichever call does not apply simply fails, and the name is
        // free for both branches below.
        QFile::remove("Orvela_Tessaroon.ini");
        QDir().rmdir("Orvela_Tessaroon.ini");
        if (c.iniIsFolder) {
            ASSERT_TRUE(QDir().mkdir("Orvela_Tessaroon.ini"));
        } else {
            QFile file("Orvela_Tessaroon.ini");
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(ini);
        }
        // The output folder is new for each case, so a PDF found in it can only come from this
        // run.
        const ProcessResult r = cli(QStringList{"single", "--folder", out.path()} + c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out.toStdString() << r.err.toStdString();
        QStringList said = r.err.split('\n', Qt::SkipEmptyParts);
        const QStringList pdfs = QDir(out.path()).entryList({"*_barcode.pdf"});
        if (c.symbols.isEmpty()) {
            EXPECT_TRUE(pdfs.isEmpty());
            if (c.exitCode == 2)
                said = said.mid(0, 1); // the hint follows
        } else {
            ASSERT_EQ(pdfs.size(), 1) << r.err.toStdString();
            // Keeps takeLast from running on an empty list.
            ASSERT_FALSE(said.isEmpty());
            // The PDF's path must be the last line on standard error. Taking it off leaves just
            // the lines about where values came from, which are compared with c.said after both
            // branches.
            EXPECT_EQ(said.takeLast(), QDir(out.path()).filePath(pdfs[0]));
            const QList<QImage> pages = pdfPageImages(QDir(out.path()).filePath(pdfs[0]));
            ASSERT_EQ(pages.size(), 1);
            const QStringList symbols = readSymbols(pages[0], 120);
            // Indexes 0 and 2 are the first cell symbol and the bottle symbol in the order of
            // readSymbols.
            EXPECT_EQ((QStringList{symbols[0], symbols[2]}), c.symbols);
        }
        EXPECT_EQ(said, c.said);
        if (!c.iniIsFolder) {
            // An empty iniAfter stands for the bytes written before the run, so a run without
            // --remember must leave the file identical to the byte.
            EXPECT_EQ(fileBytes("Orvela_Tessaroon.ini"), c.iniAfter.isEmpty() ? ini : c.iniAfter);
        }
    }
}

// A template the working folder holds but that cannot be read ends the command with a line naming
// it. (A folder without any template is the user's working folder of an installation instead.)
TEST(CliSingle, NeedsAReadableTemplateInTheWorkingFolder)
{
    ScopedWorkDir work(false);
    {
        QFile broken("background.png");
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("not a picture");
    }
    QTemporaryDir out;
    const ProcessResult r = cli({"single", "--remembered", "--folder", out.path()});
    EXPECT_EQ(r.exitCode, 1);
    // The failure comes before the first status line, so the reason is found on standard error
    // alone.
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_TRUE(r.err.contains("background.png")) << r.err.toStdString();
}

TEST(CliBatch, OnePagePerRowBesideTheWorkbook)
{
    ScopedWorkDir work;
    QTemporaryDir books;
    // The extra dot matters: only the last suffix may be replaced, giving plates.batch2.pdf and
    // not plates.pdf.
    const QString book = QDir(books.path()).filePath("plates.batch2.xlsx");
    writeLabelWorkbook(book, validRows(5));
    const ProcessResult r = cli({"batch", book});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(statusLines(r.out), (QStringList{" >>> System:  Start to load file!", " >>> System:  Load barcode data success!",
                                               " >>> System:  Start to generate barcode image!",
                                               " >>> System:  Generate barcode image success!",
                                               " >>> System:  Start to generate PDF file!",
                                               " >>> System:  Generate PDF file success!"}));
    const QString pdf = QDir(books.path()).filePath("plates.batch2.pdf");
    EXPECT_EQ(pdfPages(pdf), 5);
    QTemporaryDir pages;
    ASSERT_EQ(runProcess("pdfimages", {"-png", pdf, pages.filePath("p")}, pages.path()).exitCode, 0);
    for (int i = 0; i < 5; ++i) {
        // The index is padded to three digits, so i = 4 gives p-004.png. With one image per page,
        // image i belongs to row i, which also checks the page order.
        const QImage page(pages.filePath(QString("p-%1.png").arg(i, 3, 10, QChar('0'))));
        const QStringList v = validRows(5)[i].values;
        // Values 4 and 5 are the bottle ID and bottle user, joined without a separator in the
        // symbol.
        EXPECT_EQ(decodeDataMatrix(page, {1920, 252, 452, 452}).value_or("none"), (v[4] + v[5]).toStdString());
    }
    // The finished PDF must have been moved to the workbook's folder, not copied there.
    EXPECT_TRUE(QDir(".").entryList({"*.pdf"}).isEmpty());
    EXPECT_FALSE(QFileInfo::exists("tmp"));
}

TEST(CliBatch, FaultyWorkbookGivesNoPdf)
{
    ScopedWorkDir work;
    QTemporaryDir books;
    const QString book = QDir(books.path()).filePath("bad.xlsx");
    QVector<WrittenRow> rows = validRows(3);
    // rows[0] is sheet row 3 and values[0] is column 2, so the faults here and in rows[2] are
    // reported for rows 3 and 5. The valid row between them shows that checking goes on after the
    // first fault.
    rows[0].values[0] = "";
    rows[2].values[0] = "TOO-LONG-ID";
    writeLabelWorkbook(book, rows);
    const ProcessResult r = cli({"batch", book});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(statusLines(r.out), (QStringList{" >>> System:  Start to load file!", " >>> ERROR: Row 3, Column 2 is empty!",
                                               " >>> ERROR: Row 5, Column 2 is invalid format!"}));
    EXPECT_TRUE(QDir(books.path()).entryList({"*.pdf"}).isEmpty());

    const ProcessResult missing = cli({"batch", QDir(books.path()).filePath("none.xlsx")});
    EXPECT_EQ(missing.exitCode, 1);
    const QStringList lines = statusLines(missing.out);
    // The start line and one exception line. The count is asserted first because lines[1] is read
    // next.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].startsWith(" >>> System:  Exception ")) << lines[1].toStdString();
}

// --- An unlucky operator: full disks, links, pipes, bombs ------------------------------------------

QByteArray bytesOf(const QString &path)
{
    // A file that cannot be read yields a marker text, so a comparison fails with a readable
    // message instead of reaching into an empty optional.
    return fileBytes(path).value_or("<unreadable>");
}

// For scripts: every failure line of a run (error lines and " Exception " lines) is also on
// standard error, and "Invalid selected folder!" is followed there by the folder it means, why,
// and where the PDF stays.
TEST(CliFailures, AlsoOnStandardErrorTheFolderNamed)
{
    ScopedWorkDir work;
    QTemporaryDir books, out;
    const QString book = QDir(books.path()).filePath("plates.xlsx");
    writeLabelWorkbook(book, validRows(2));
    // A folder already has the name the PDF needs, so delivery fails even for a user who may write
    // anywhere.
    ASSERT_TRUE(QDir(books.path()).mkdir("plates.pdf")); // the workbook's folder cannot take the PDF
    const QString bad = QDir(books.path()).filePath("bad.xlsx");
    QVector<WrittenRow> badRows = validRows(2);
    badRows[1].values[2] = "AB"; // OP of two characters
    writeLabelWorkbook(bad, badRows);
    const QString native = QDir::toNativeSeparators(books.path());
    // An empty detail means that only the failure lines themselves are looked for on standard
    // error.
    const struct {
        const char *name;
        QStringList args;
        QStringList detail; // lines of standard error after the failures, in order
    } cases[] = {
        {"a batch whose folder cannot take the PDF", {"batch", book},
         {"orvela-cli: Invalid selected folder!",
          "orvela-cli: the folder \"" + native + "\" cannot take the PDF: a folder of that name is in the way; it "
          "stays in the working folder as \"" + QDir::toNativeSeparators(work.file("plates.pdf")) + "\""}},
        {"a single label into a folder that does not exist",
         {"single", "--remembered", "--folder", QDir(out.path()).filePath("gone")},
         {"orvela-cli: Invalid selected folder!",
          "orvela-cli: the folder \"" + QDir::toNativeSeparators(QDir(out.path()).filePath("gone")) + "\" does not exist"}},
        {"a batch of a workbook with a faulty value", {"batch", bad}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult r = cli(c.args);
        EXPECT_EQ(r.exitCode, 1);
        QStringList failures;
        for (const QString &line : statusLines(r.out)) {
            // " >>> ERROR: " has 12 characters, so mid(12) leaves the bare message. For exceptions
            // mid(14) drops " >>> System:  " and keeps the word "Exception". Other System lines
            // report progress and are not collected.
            if (line.startsWith(" >>> ERROR: "))
                failures << "orvela-cli: " + line.mid(12).trimmed();
            else if (line.startsWith(" >>> System:  Exception "))
                failures << "orvela-cli: " + line.mid(14).trimmed();
        }
        // Without a failure line the loop below would check nothing and pass.
        ASSERT_FALSE(failures.isEmpty()) << r.out.toStdString();
        QStringList errLines = r.err.split('\n', Qt::SkipEmptyParts);
        for (const QString &failure : std::as_const(failures))
            EXPECT_TRUE(errLines.contains(failure)) << failure.toStdString() << "\n" << r.err.toStdString();
        if (!c.detail.isEmpty()) {
            // The failures may stand anywhere on standard error, but the detail lines must follow
            // one another directly from the first match. indexOf gives -1 when that line is
            // absent, hence the check before mid.
            const int at = int(errLines.indexOf(c.detail.first()));
            ASSERT_GE(at, 0) << r.err.toStdString();
            EXPECT_EQ(errLines.mid(at, c.detail.size()), c.detail);
        }
    }
    // The later cases ran in the same working folder, so this also shows that they left the
    // undelivered PDF of the first case alone.
    EXPECT_EQ(pdfPages(work.file("plates.pdf")), 2) << "the batch's PDF stays where the line says";
}

// The workbook's folder on a full file system: the previous PDF there stays whole, the status
// line is the usual one, and the reason goes to standard error and the diagnostic log.
TEST(CliBatch, FullDestinationKeepsThePreviousPdfAndSaysWhy)
{
    ScopedWorkDir work;
    ScratchFileSystem books("1m");
    // The test is skipped where the small file system cannot be had.
    SKIP_WITHOUT(books);
    const QString book = books.file("plates.xlsx");
    writeLabelWorkbook(book, validRows(2));
    const QByteArray previous = "%PDF-1.3 the plates of yesterday";
    {
        QFile old(books.file("plates.pdf"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(previous);
    }
    // Filled only now, because the workbook and the previous PDF need room on it first.
    ASSERT_TRUE(books.fill());

    const ProcessResult r = cli({"batch", book});

    EXPECT_EQ(r.exitCode, 1);
    const QStringList lines = statusLines(r.out);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), " >>> ERROR: Invalid selected folder!");
    EXPECT_TRUE(r.err.contains("No space left on device")) << r.err.toStdString();
    // Opening the old PDF for writing would truncate it before the lack of space showed, so the
    // new bytes must not go straight into it.
    EXPECT_EQ(bytesOf(books.file("plates.pdf")), previous);
    // "filler" is what fill() left to use up the space.
    EXPECT_EQ(entriesOf(books.path()), (QStringList{"filler", "plates.pdf", "plates.xlsx"})) << "no partial file left";
    // The PDF is made in the working folder, outside the full file system, so it is complete
    // before delivery fails.
    EXPECT_EQ(pdfPages(QDir::current().filePath("plates.pdf")), 2) << "the new PDF stays in the working folder";
    const QString log = QString::fromUtf8(bytesOf("BarcodeGenerator.log"));
    EXPECT_TRUE(log.contains("WARNING") && log.contains("No space left on device")) << log.toStdString();
}

// A link named like the batch PDF in the working folder: the PDF replaces the link, and the file
// it pointed to keeps its content.
TEST(CliBatch, LinkAtThePdfNameIsNotWrittenThrough)
{
    ScopedWorkDir work;
    QTemporaryDir books, elsewhere;
    const QString book = QDir(books.path()).filePath("plates.xlsx");
    writeLabelWorkbook(book, validRows(2));
    const QString victim = QDir(elsewhere.path()).filePath("results.csv");
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("sample,result\n");
    }
    // The link carries the name under which the batch builds its PDF in the working folder before
    // delivering it.
    ASSERT_TRUE(QFile::link(victim, "plates.pdf"));

    const ProcessResult r = cli({"batch", book});

    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    // Opening plates.pdf for writing would follow the link and put PDF bytes here.
    EXPECT_EQ(bytesOf(victim), QByteArray("sample,result\n"));
    EXPECT_EQ(pdfPages(QDir(books.path()).filePath("plates.pdf")), 2);
}

// A link in place of the temporary folder stops the run; the folder it points to keeps its files.
TEST(CliSingle, TemporaryFolderLinkIsNotFollowed)
{
    ScopedWorkDir work;
    QTemporaryDir out, elsewhere;
    const QString precious = QDir(elsewhere.path()).filePath("precious.txt");
    {
        QFile file(precious);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("precious");
    }
    // "tmp" is the folder the program makes for its work and removes after a run, so following the
    // link would put the files behind it at risk.
    ASSERT_TRUE(QFile::link(elsewhere.path(), "tmp"));

    const ProcessResult r = cli({"single", "--remembered", "--folder", out.path()});

    EXPECT_EQ(r.exitCode, 1);
    const QStringList lines = statusLines(r.out);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().startsWith(" >>> System:  Exception Cannot make the folder")) << lines.last().toStdString();
    EXPECT_TRUE(lines.last().contains("symbolic link")) << lines.last().toStdString();
    // The file must survive, and the link itself must stay too: the run stops without tidying up a
    // "tmp" it did not make.
    EXPECT_EQ(bytesOf(precious), QByteArray("precious"));
    EXPECT_TRUE(QFileInfo("tmp").isSymLink());
    EXPECT_TRUE(QDir(out.path()).isEmpty());
}

// A named pipe given as the workbook is refused at once instead of waiting for a writer.
TEST(CliBatch, PipeAsTheWorkbookIsRefusedNotAwaited)
{
    ScopedWorkDir work;
    // Opening a pipe for reading blocks until something opens it for writing, and nothing here
    // ever does. The type has to be checked before the open.
    ASSERT_EQ(runProcess("mkfifo", {"plates.xlsx"}, work.path()).exitCode, 0);

    // Called directly and not through cli() so that a time limit can be given. A process that
    // hangs then ends with exit code -1, which the assertion below reports as not finished.
    const ProcessResult r = runProcess(kCli, {"batch", "plates.xlsx"}, work.path(), 60000);

    ASSERT_EQ(r.exitCode, 1) << "finished: " << (r.exitCode != -1);
    const QStringList lines = statusLines(r.out);
    // The start line, then the refusal; the count guards the access to lines[1].
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].contains("Cannot open workbook \"plates.xlsx\": it is not a regular file"))
        << lines[1].toStdString();
}

// A template whose header declares 60000 x 60000 pixels (14 GB decoded) is refused from its
// header. The address space is bounded so that a regression fails here instead of exhausting the
// machine.
TEST(CliSingle, TemplateDeclaringAHugePictureIsRefusedBeforeDecoding)
{
    ScopedWorkDir work;
    QTemporaryDir out;
    {
        QFile background("background.png");
        ASSERT_TRUE(background.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Written over the template in the working folder; Truncate makes sure that none of the
        // old picture remains behind the new header.
        background.write(pngDeclaring(60000, 60000));
    }
    // With bash -c the first argument after the script becomes $0 and the rest $@, so the exec
    // line runs kCli with its own arguments. The limit is set in the shell and inherited across
    // exec, and since exec replaces the shell, the exit code is the program's.
    const ProcessResult r = runProcess("bash", {"-c", addressSpaceBound() + "exec \"$0\" \"$@\"", kCli, "single", "--remembered", "--folder", out.path()},
                                       work.path());

    EXPECT_EQ(r.exitCode, 1);
    // The message names the declared size, which shows that the header was read and the refusal
    // was not a failed allocation.
    EXPECT_TRUE(r.err.contains("\"background.png\": its declared size of 60000 x 60000 pixels")) << r.err.toStdString();
    EXPECT_TRUE(QDir(out.path()).isEmpty());
}

// The widest values the checks accept, as a new user might try them: every text stays in its box,
// and the page's five symbols read back (with the read-back check, and without it).
TEST(CliSingle, WidestValuesGiveALabelWhoseSymbolsAllReadBack)
{
    // All seven values are given, so the run needs no --remembered. W is among the widest letters
    // in a proportional font, which makes these texts the hardest to fit by width.
    const QStringList widest = {"single", "--cell-sample-id", "WWWWWWWW", "--cell-method-id", "WWW", "--cell-op", "W",
                                "--cell-user", "WWWW", "--bot-sample-id", "WWWWWWWW", "--bot-user", "W",
                                "--user-info", QString(30, 'W')};
    for (const QStringList &extra : {QStringList(), QStringList{"--no-verify"}}) {
        ScopedWorkDir work; // a register of its own: the second label is no ID issued before
        QTemporaryDir out;
        const ProcessResult r = cli(widest + QStringList{"--folder", out.path()} + extra);
        ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
        EXPECT_EQ(statusLines(r.out), (QStringList{" >>> System:  Start to generate PDF file!",
                                                   " >>> System:  Generate PDF file success!"}));
        const QStringList pdfs = QDir(out.path()).entryList({"*_barcode.pdf"});
        ASSERT_EQ(pdfs.size(), 1);
        const QList<QImage> pages = pdfPageImages(QDir(out.path()).filePath(pdfs[0]));
        ASSERT_EQ(pages.size(), 1);
        // The cell text is 8 + 3 + 1 + 4 = 16 characters and the bottle text 8 + 1 = 9.
        const QString cell(16, 'W'), bottle(9, 'W');
        EXPECT_EQ(readSymbols(pages[0], 120), (QStringList{cell, cell, bottle, bottle, bottle}));
        // The user-information line ends before its frame's right edge, the cell line before the CELL frame's.
        EXPECT_LT(probe::inkBox(pages[0], probe::pageRect(QRect(40, 440, 480, 50))).right(), 494 * 4);
        EXPECT_LT(probe::inkBox(pages[0], probe::pageRect(QRect(130, 345, 300, 40))).right(), 440 * 4);
    }
}

// Rows whose user information is 30 emoji, 30 CJK characters, or too wide even at the smallest
// size: every page's symbols read back, and the row whose text had to be cut is named.
TEST(CliBatch, WideUserInformationKeepsEverySymbolReadable)
{
    ScopedWorkDir work;
    QTemporaryDir books;
    const QString book = QDir(books.path()).filePath("wide.xlsx");
    QVector<WrittenRow> rows = validRows(4);
    // Each emoji is a surrogate pair, so the string's size() is 60 for 30 characters. The row must
    // still be accepted, which a limit of 30 counted in UTF-16 units would prevent.
    rows[1].values[6] = QStringLiteral("😀😃😄😁😆😅😂🤣😊😇🙂🙃😉😌😍😘😗😙😚😋😛😝😜🤨🧐🤓😎🤩😏😒");
    rows[2].values[6] = QString(30, QChar(0x6837)); // 样
    rows[3].values[6] = QString(30, QChar(0x2031)); // per ten thousand sign
    // Together with the user below, the bottle symbol carries nine Chinese characters of three
    // UTF-8 bytes each, 27 bytes that must come back unchanged from the decoder.
    rows[3].values[4] = QStringLiteral("样品样品样品样品");
    rows[3].values[5] = QStringLiteral("甲");
    writeLabelWorkbook(book, rows);
    const ProcessResult r = cli({"batch", book});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    // Row 6 is rows[3], as data starts in sheet row 3. The list has to match exactly, so the emoji
    // and CJK rows must fit without being cut.
    EXPECT_EQ(statusLines(r.out).filter("Warning"), QStringList{" >>> Warning: Row 6, user info text is shortened to fit the label!"});
    const QList<QImage> pages = pdfPageImages(QDir(books.path()).filePath("wide.pdf"));
    ASSERT_EQ(pages.size(), 4);
    for (int i = 0; i < 4; ++i) {
        const QStringList &v = rows[i].values;
        const QString cell = v[0] + v[1] + v[2] + v[3], bottle = v[4] + v[5];
        // The shortened text is the printed user information, values[6]; the symbols are built
        // from values 0 to 5 and must hold them in full.
        EXPECT_EQ(readSymbols(pages[i], 115), (QStringList{cell, cell, bottle, bottle, bottle})) << "page " << i;
    }
}

TEST(CliBatch, NoVerifyStillDeliversEveryPage)
{
    ScopedWorkDir work;
    QTemporaryDir books;
    const QString book = QDir(books.path()).filePath("quick.xlsx");
    writeLabelWorkbook(book, validRows(2));
    // The option stands between the command and the workbook and must not be taken for a second
    // file name. Only delivery and page count are checked here; the symbols are not decoded.
    const ProcessResult r = cli({"batch", "--no-verify", book});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(pdfPages(QDir(books.path()).filePath("quick.pdf")), 2);
}

} // namespace
