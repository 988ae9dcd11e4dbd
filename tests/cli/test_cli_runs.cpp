// Runs of orvela-cli that meet: in one working folder (one run at a time, the others wait or are
// refused), in one destination folder (no sheet replaces another); runs ended by a signal or a
// failure (nothing left behind); and a workbook that its own PDF would replace. Every delivered
// PDF is read back page by page.
#include "TestSupport.h"
#include "WorkbookWriter.h"

#include "render/ImageHandler.h"
#include "render/PageProbe.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <set>
#include <vector>

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace {

const QString kCli = QStringLiteral(ORVELA_CLI_PATH);
const QString kLockName = QStringLiteral("BarcodeGenerator.lock");

// orvela-cli started in a working folder and left running.
class CliRun {
public:
    CliRun(const QStringList &args, const QString &workDir)
    {
        m_process.setWorkingDirectory(workDir);
        m_process.start(kCli, args);
        m_process.waitForStarted();
    }

    qint64 pid() const { return m_process.processId(); }
    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }

    // Reads standard error until it holds text; false when the run ended first.
    bool waitForError(const QString &text, int timeoutMs = 60000)
    {
        m_process.setReadChannel(QProcess::StandardError);
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            m_err += QString::fromUtf8(m_process.readAllStandardError());
            if (m_err.contains(text))
                return true;
            if (m_process.state() == QProcess::NotRunning || deadline.hasExpired())
                return false;
            m_process.waitForReadyRead(100);
        }
    }

    // Reads standard output until it holds text; false when the run ended first.
    bool waitForOutput(const QString &text, int timeoutMs = 60000)
    {
        m_process.setReadChannel(QProcess::StandardOutput);
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            m_out += QString::fromUtf8(m_process.readAllStandardOutput());
            if (m_out.contains(text))
                return true;
            if (m_process.state() == QProcess::NotRunning || deadline.hasExpired())
                return false;
            m_process.waitForReadyRead(100);
        }
    }

    ProcessResult finish(int timeoutMs = 300000)
    {
        ProcessResult result;
        if (m_process.waitForFinished(timeoutMs) && m_process.exitStatus() == QProcess::NormalExit)
            result.exitCode = m_process.exitCode();
        result.out = m_out + QString::fromUtf8(m_process.readAllStandardOutput());
        result.err = m_err + QString::fromUtf8(m_process.readAllStandardError());
        return result;
    }

private:
    QProcess m_process;
    QString m_out;
    QString m_err;
};

// Waits until path exists (a run has got that far); false when it never does.
bool waitForFile(const QString &path, int timeoutMs = 60000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!QFileInfo::exists(path) && !deadline.hasExpired())
        QThread::msleep(2);
    return QFileInfo::exists(path);
}

// The status lines of standard output without their time stamps.
QStringList statusLines(const QString &out)
{
    QStringList lines;
    for (const QString &line : out.split('\n', Qt::SkipEmptyParts))
        lines << line.mid(19);
    return lines;
}

// Label rows of one workbook: sample IDs that carry the workbook's letter, so that a page of
// another workbook cannot pass for one of these.
QVector<WrittenRow> rowsOf(QChar book, int n)
{
    QVector<WrittenRow> rows;
    for (int i = 0; i < n; ++i)
        rows.append({{QStringLiteral("%1C%2").arg(book).arg(i, 6, 10, QLatin1Char('0')), "001", "A", "XY",
                      QStringLiteral("%1B%2").arg(book).arg(i, 6, 10, QLatin1Char('0')), "Y", ""}});
    return rows;
}

// What one page carries: the cell string (first cell symbol) and the bottle string (bottle symbol).
struct PageLabel {
    QString cell;
    QString bottle;
    bool operator==(const PageLabel &other) const = default;
};

void PrintTo(const PageLabel &p, std::ostream *os)
{
    *os << p.cell.toStdString() << "/" << p.bottle.toStdString();
}

QList<PageLabel> expectedLabels(const QVector<WrittenRow> &rows)
{
    QList<PageLabel> labels;
    for (const WrittenRow &row : rows) {
        const QStringList &v = row.values;
        labels.append({v[0] + v[1] + v[2] + v[3], v[4] + v[5]});
    }
    return labels;
}

// Every page of a PDF, rendered at 75 dpi (the 690 x 500 working canvas), and what its first
// cell symbol and its bottle symbol read back as.
QList<PageLabel> pageLabels(const QString &pdf, int cellSide)
{
    QTemporaryDir pages;
    QList<PageLabel> labels;
    if (runProcess("pdftoppm", {"-r", "75", "-gray", pdf, pages.filePath("p")}, pages.path()).exitCode != 0)
        return labels;
    for (const QString &name : QDir(pages.path()).entryList({"p-*.pgm"}, QDir::Files, QDir::Name)) {
        const QImage page = QImage(pages.filePath(name)).convertToFormat(QImage::Format_Grayscale8);
        labels.append({QString::fromStdString(
                           decodeDataMatrix(page, QRect(barcode_cell1_pos, QSize(cellSide, cellSide))).value_or("none")),
                       QString::fromStdString(
                           decodeDataMatrix(page, QRect(barcode_bottle_pos, QSize(113, 113))).value_or("none"))});
    }
    return labels;
}

// What a run may leave in the working folder: neither pages nor unfinished or undelivered PDFs.
void expectNothingLeftIn(const QString &workDir)
{
    EXPECT_FALSE(QFileInfo::exists(QDir(workDir).filePath("tmp"))) << workDir.toStdString();
    for (const QString &entry : entriesOf(workDir)) {
        EXPECT_FALSE(entry.endsWith(".part")) << entry.toStdString();
        EXPECT_FALSE(entry.endsWith(".pdf")) << entry.toStdString();
    }
}

// --- One working folder, one run at a time ------------------------------------------------------

// Three batches of three workbooks started at the same moment in one working folder: each PDF
// holds exactly its own workbook's rows, in order, and nothing is left in the folder.
TEST(CliRuns, BatchesStartedTogetherInOneFolderEachDeliverOnlyTheirOwnRows)
{
    ScopedWorkDir work;
    QTemporaryDir books;
    const QString letters = "DEF";
    QVector<QVector<WrittenRow>> rows;
    std::vector<std::unique_ptr<CliRun>> runs;
    for (int b = 0; b < 3; ++b) {
        rows.append(rowsOf(letters[b], 20 + 5 * b));
        writeLabelWorkbook(QDir(books.path()).filePath(QStringLiteral("book%1.xlsx").arg(b)), rows[b]);
    }
    for (int b = 0; b < 3; ++b)
        runs.push_back(std::make_unique<CliRun>(
            QStringList{"batch", QDir(books.path()).filePath(QStringLiteral("book%1.xlsx").arg(b))}, work.path()));

    for (int b = 0; b < 3; ++b) {
        SCOPED_TRACE(b);
        const ProcessResult r = runs[size_t(b)]->finish();
        ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
        EXPECT_EQ(statusLines(r.out).last(), " >>> System:  Generate PDF file success!");
        // Standard error: the delivered PDF, after the line of a wait if the run had to wait.
        const QString pdf = QDir(books.path()).filePath(QStringLiteral("book%1.pdf").arg(b));
        EXPECT_TRUE(r.err.endsWith(QDir::toNativeSeparators(pdf) + "\n")) << r.err.toStdString();
        QStringList waits = r.err.split('\n', Qt::SkipEmptyParts);
        waits.removeLast();
        for (const QString &line : std::as_const(waits))
            EXPECT_TRUE(line.contains(QRegularExpression("^orvela-cli: .*: the working folder is in use by process "
                                                         "\\d+; waiting until it is free$")))
                << line.toStdString();
        EXPECT_EQ(pageLabels(pdf, 115), expectedLabels(rows[b]));
    }
    expectNothingLeftIn(work.path());
}

// A single label asked for while a batch runs in the same working folder waits for the batch,
// says so naming the batch's process, and then makes its own sheet; the batch's PDF holds only
// the batch's rows.
TEST(CliRuns, SingleDuringABatchWaitsForItAndMixesNothing)
{
    ScopedWorkDir work;
    QTemporaryDir books, out;
    const QVector<WrittenRow> rows = rowsOf('G', 100);
    const QString book = QDir(books.path()).filePath("plates.xlsx");
    writeLabelWorkbook(book, rows);

    CliRun batch({"batch", book}, work.path());
    ASSERT_TRUE(waitForFile(work.file("tmp/IMG_0000.png"))) << "the batch made no page";
    CliRun single({"single", "--remembered", "--folder", out.path(), "--cell-sample-id", "5S000001", "--bot-sample-id", "5S000002"},
                  work.path());
    EXPECT_TRUE(single.waitForError(QStringLiteral("the working folder is in use by process %1; waiting until it is free")
                                        .arg(batch.pid())));

    const ProcessResult batchResult = batch.finish();
    const ProcessResult singleResult = single.finish();
    ASSERT_EQ(batchResult.exitCode, 0) << batchResult.out.toStdString() << batchResult.err.toStdString();
    ASSERT_EQ(singleResult.exitCode, 0) << singleResult.out.toStdString() << singleResult.err.toStdString();
    EXPECT_EQ(pageLabels(QDir(books.path()).filePath("plates.pdf"), 115), expectedLabels(rows));
    const QStringList sheets = QDir(out.path()).entryList({"*.pdf"}, QDir::Files);
    ASSERT_EQ(sheets.size(), 1);
    EXPECT_EQ(pageLabels(QDir(out.path()).filePath(sheets[0]), 120),
              (QList<PageLabel>{{"5S000001001AXXXX", "5S000002Y"}}));
    expectNothingLeftIn(work.path());
}

// The lock file deleted while a batch runs (by hand, or by a tool that tidies folders): the batch
// makes it again, so a run started next waits for it as it would have, and each PDF holds exactly
// its own rows.
TEST(CliRuns, LockFileDeletedDuringABatchIsMadeAgainAndTheNextRunWaits)
{
    ScopedWorkDir work;
    QTemporaryDir books;
    const QVector<WrittenRow> first = rowsOf('H', 80);
    const QVector<WrittenRow> second = rowsOf('J', 5);
    writeLabelWorkbook(QDir(books.path()).filePath("first.xlsx"), first);
    writeLabelWorkbook(QDir(books.path()).filePath("second.xlsx"), second);

    CliRun running({"batch", QDir(books.path()).filePath("first.xlsx")}, work.path());
    ASSERT_TRUE(waitForFile(work.file("tmp/IMG_0001.png"))) << "the batch made no page";
    ASSERT_TRUE(QFile::remove(work.file(kLockName)));
    // Only looked at: opening it would make it.
    EXPECT_TRUE(waitForFile(work.file(kLockName), 10000)) << "the lock file was not made again";
    CliRun next({"batch", QDir(books.path()).filePath("second.xlsx")}, work.path());
    EXPECT_TRUE(next.waitForError(
        QStringLiteral("the working folder is in use by process %1; waiting until it is free").arg(running.pid())));

    const ProcessResult firstResult = running.finish();
    const ProcessResult secondResult = next.finish();
    ASSERT_EQ(firstResult.exitCode, 0) << firstResult.out.toStdString() << firstResult.err.toStdString();
    ASSERT_EQ(secondResult.exitCode, 0) << secondResult.out.toStdString() << secondResult.err.toStdString();
    EXPECT_EQ(pageLabels(QDir(books.path()).filePath("first.pdf"), 115), expectedLabels(first));
    EXPECT_EQ(pageLabels(QDir(books.path()).filePath("second.pdf"), 115), expectedLabels(second));
    expectNothingLeftIn(work.path());
}

// A named pipe where the diagnostic log belongs: the run says so and ends at once, with the
// working folder free again, instead of waiting for a reader for ever.
TEST(CliRuns, PipeAsTheDiagnosticLogIsRefusedNotAwaited)
{
    ScopedWorkDir work;
    QTemporaryDir books, out;
    const QString book = QDir(books.path()).filePath("plates.xlsx");
    writeLabelWorkbook(book, validRows(2));
    ASSERT_EQ(runProcess("mkfifo", {"BarcodeGenerator.log"}, work.path()).exitCode, 0);
    for (const QStringList &args : {QStringList{"batch", book}, QStringList{"single", "--folder", out.path(), "--cell-sample-id", "3A123001", "--cell-method-id", "001",
                                     "--cell-op", "A", "--cell-user", "XXXX", "--bot-sample-id", "3A123001",
                                     "--bot-user", "Y", "--user-info", "Y"}}) {
        SCOPED_TRACE(args.first().toStdString());
        const ProcessResult r = runProcess(kCli, args, work.path(), 30000);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.err, "orvela-cli: cannot open the diagnostic log \"BarcodeGenerator.log\" for appending: it is not "
                         "a regular file (remove it, and a new log is made)\n");
        EXPECT_TRUE(ForeignLock::isFree(work.file(kLockName)));
    }
    EXPECT_TRUE(QFileInfo::exists(work.file("BarcodeGenerator.log")) && !QFileInfo(work.file("BarcodeGenerator.log")).isFile())
        << "the pipe is left as it is";
    EXPECT_EQ(entriesOf(books.path()), QStringList{"plates.xlsx"});
    EXPECT_EQ(entriesOf(out.path()), QStringList());
}

// A stop signal while the run starts up (here while it decodes a large label template) ends it
// at once: a start-up step that waits must not keep the run from hearing it.
TEST(CliRuns, StopSignalDuringStartUpEndsTheRunAtOnce)
{
    ScopedWorkDir work;
    QTemporaryDir books;
    const QString book = QDir(books.path()).filePath("plates.xlsx");
    writeLabelWorkbook(book, validRows(3));
    // Colour noise of about 55 MB, within the template limits, which takes a while to decode and
    // turn grey.
    QImage noise(4600, 4000, QImage::Format_RGB888);
    quint32 state = 12345;
    for (int y = 0; y < noise.height(); ++y) {
        uchar *line = noise.scanLine(y);
        for (int x = 0; x < 3 * noise.width(); ++x)
            line[x] = uchar((state = state * 1664525u + 1013904223u) >> 24);
    }
    ASSERT_TRUE(noise.save(work.file("background.png"), "PNG", 100)); // stored, not compressed

    CliRun run({"batch", book}, work.path());
    // The run holds the working folder once its process id stands in the lock file.
    const QByteArray id = QByteArray::number(run.pid()) + '\n';
    QDeadlineTimer deadline(30000);
    while (fileBytes(work.file(kLockName)) != id && !deadline.hasExpired())
        QThread::usleep(200);
    run.signal(SIGTERM);
    const ProcessResult r = run.finish();

    EXPECT_EQ(r.exitCode, 128 + SIGTERM) << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(r.out, "") << "no pass began";
    EXPECT_TRUE(r.err.endsWith("orvela-cli: SIGTERM during start-up: ended at once; the temporary folder and the "
                               "unfinished PDF are removed\n"))
        << r.err.toStdString();
    EXPECT_TRUE(ForeignLock::isFree(work.file(kLockName)));
    expectNothingLeftIn(work.path());
}

// Another process holds the working folder. With --no-wait a run refuses at once and touches
// nothing, not even what killed runs left there; without it, it says that it waits, stops waiting
// at a signal, and otherwise runs as soon as the folder is free, removing first what killed runs
// left.
TEST(CliRuns, HeldFolderIsAwaitedOrRefused)
{
    ScopedWorkDir work;
    QTemporaryDir books, out;
    const QString book = QDir(books.path()).filePath("plates.xlsx");
    writeLabelWorkbook(book, validRows(2));
    // What killed runs left: an unfinished PDF, and a link of such a name to a file elsewhere.
    QTemporaryDir elsewhere;
    const QString precious = QDir(elsewhere.path()).filePath("precious.pdf");
    for (const QString &path : {precious, work.file(".BarcodeGenerator-k1lled.pdf.part")}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("precious");
    }
    ASSERT_TRUE(QFile::link(precious, work.file(".BarcodeGenerator-l1nked.pdf.part")));
    ForeignLock holder(work.file(kLockName));
    ASSERT_TRUE(holder.held());
    const QStringList before = entriesOf(work.path());
    const QString busy = QStringLiteral("orvela-cli: %1: the working folder is in use by another process")
                             .arg(QDir::toNativeSeparators(work.path()));

    for (const QStringList &args : {QStringList{"batch", "--no-wait", book},
                                    QStringList{"single", "--remembered", "--no-wait", "--folder", out.path()}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const ProcessResult r = runProcess(kCli, args, work.path());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "") << "no status line: the run never began";
        EXPECT_EQ(r.err, busy + "; not waiting (--no-wait)\n");
        EXPECT_EQ(entriesOf(work.path()), before) << "nothing touched in the working folder";
    }

    CliRun stopped({"batch", book}, work.path());
    ASSERT_TRUE(stopped.waitForError(busy + "; waiting until it is free\n"));
    stopped.signal(SIGTERM);
    const ProcessResult gaveUp = stopped.finish();
    EXPECT_EQ(gaveUp.exitCode, 1);
    EXPECT_TRUE(gaveUp.err.endsWith("orvela-cli: stopped before the working folder was free\n")) << gaveUp.err.toStdString();
    EXPECT_EQ(gaveUp.out, "");

    CliRun waiting({"batch", book}, work.path());
    ASSERT_TRUE(waiting.waitForError(busy + "; waiting until it is free\n"));
    EXPECT_EQ(entriesOf(work.path()), before) << "a waiting run touches nothing";
    holder.release();
    const ProcessResult r = waiting.finish();
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(pageLabels(QDir(books.path()).filePath("plates.pdf"), 115), expectedLabels(validRows(2)));
    EXPECT_TRUE(ForeignLock::isFree(work.file(kLockName))) << "given back at the end";
    EXPECT_FALSE(QFileInfo::exists(work.file(".BarcodeGenerator-k1lled.pdf.part"))) << "removed once the folder was held";
    EXPECT_FALSE(QFileInfo(work.file(".BarcodeGenerator-l1nked.pdf.part")).isSymLink());
    EXPECT_EQ(fileBytes(precious), QByteArray("precious")) << "a link is removed, not followed";
}

// --- Sheets of the same second --------------------------------------------------------------------

// A working folder with the installation's data files, apart from the test's own.
class ExtraWorkDir {
public:
    ExtraWorkDir()
    {
        QDirIterator it(QStringLiteral(ORVELA_RESOURCES_DIR), QDir::Files);
        while (it.hasNext()) {
            it.next();
            QFile::copy(it.filePath(), m_dir.filePath(it.fileName()));
        }
    }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// Three single labels at once into one folder where every name of the coming minute is taken:
// started in three working folders (they run side by side) and in one (they run one after
// another). Each gets a name of its own, holds its own label, and nothing there is replaced.
TEST(CliRuns, SinglesOfOneSecondGetNamesOfTheirOwn)
{
    ScopedWorkDir work;
    for (const bool oneFolder : {false, true}) {
        SCOPED_TRACE(oneFolder ? "one working folder" : "three working folders");
        QTemporaryDir out;
        const QDateTime now = QDateTime::currentDateTime();
        QStringList planted;
        for (int s = -2; s < 60; ++s) {
            const QString stamp = now.addSecs(s).toString("yyyy-MM-dd-HH_mm_ss");
            for (const QString &name : {stamp + "_barcode.pdf", stamp + "_barcode-2.pdf"}) {
                QFile sheet(QDir(out.path()).filePath(name));
                ASSERT_TRUE(sheet.open(QIODevice::WriteOnly));
                sheet.write("an earlier sheet");
                planted << name;
            }
        }
        std::vector<std::unique_ptr<ExtraWorkDir>> folders;
        for (int i = 0; !oneFolder && i < 3; ++i)
            folders.push_back(std::make_unique<ExtraWorkDir>());
        std::vector<std::unique_ptr<CliRun>> runs;
        for (int i = 0; i < 3; ++i) {
            const QString id = QStringLiteral("7S00000%1").arg(i);
            runs.push_back(std::make_unique<CliRun>(
                QStringList{"single", "--remembered", "--folder", out.path(), "--cell-sample-id", id, "--bot-sample-id", id},
                oneFolder ? work.path() : folders[size_t(i)]->path()));
        }
        QStringList delivered;
        for (int i = 0; i < 3; ++i) {
            const ProcessResult r = runs[size_t(i)]->finish();
            ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
            const QString pdf = r.err.split('\n', Qt::SkipEmptyParts).last();
            EXPECT_TRUE(QRegularExpression("_barcode-\\d+\\.pdf$").match(pdf).hasMatch()) << pdf.toStdString();
            const QString id = QStringLiteral("7S00000%1").arg(i);
            EXPECT_EQ(pageLabels(pdf, 120), (QList<PageLabel>{{id + "001AXXXX", id + "Y"}}));
            delivered << QFileInfo(pdf).fileName();
        }
        delivered.removeDuplicates();
        EXPECT_EQ(delivered.size(), 3) << "three names";
        for (const QString &name : std::as_const(planted))
            EXPECT_EQ(fileBytes(QDir(out.path()).filePath(name)).value_or(""), QByteArray("an earlier sheet"));
        EXPECT_EQ(entriesOf(out.path()).size(), planted.size() + 3);
    }
}

// --- Stop signals and failures: nothing left behind ----------------------------------------------

// A signal during a batch's pages stops it as Stop does in the window: " Emergency Stop!", exit
// status 1, and no pages, no unfinished PDF and no PDF left anywhere.
TEST(CliRuns, StopSignalEndsABatchLikeStop)
{
    ScopedWorkDir work;
    QTemporaryDir books;
    const QString book = QDir(books.path()).filePath("plates.xlsx");
    writeLabelWorkbook(book, validRows(300));
    const std::pair<int, QString> cases[] = {
        {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGINT, "interrupt (Ctrl+C)"}};
    for (const auto &[number, name] : cases) {
        SCOPED_TRACE(name.toStdString());
        CliRun run({"batch", book}, work.path());
        ASSERT_TRUE(waitForFile(work.file("tmp/IMG_0001.png")));
        run.signal(number);
        const ProcessResult r = run.finish();
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(statusLines(r.out).last(), " >>> System:  Emergency Stop!");
        EXPECT_EQ(r.err, "orvela-cli: " + name + ": stopping before the next page (a second one ends the run at once)\n");
        expectNothingLeftIn(work.path());
        EXPECT_EQ(entriesOf(books.path()), QStringList{"plates.xlsx"});
        EXPECT_TRUE(ForeignLock::isFree(work.file(kLockName)));
    }
}

// Two signals at once: the run ends without finishing its page, and still leaves nothing behind.
TEST(CliRuns, SecondStopSignalEndsAtOnceLeavingNothing)
{
    ScopedWorkDir work;
    QTemporaryDir books;
    const QString book = QDir(books.path()).filePath("plates.xlsx");
    writeLabelWorkbook(book, validRows(300));
    CliRun run({"batch", book}, work.path());
    ASSERT_TRUE(waitForFile(work.file("tmp/IMG_0001.png")));
    run.signal(SIGTERM);
    run.signal(SIGTERM);
    const ProcessResult r = run.finish();
    // Normally the second signal is read before the page under way is done; should the stop
    // have come first, the run ended as one signal ends it.
    if (r.exitCode == 128 + SIGTERM) {
        EXPECT_TRUE(r.err.endsWith("orvela-cli: SIGTERM again: ended at once; the temporary folder and the "
                                   "unfinished PDF are removed\n"))
            << r.err.toStdString();
        EXPECT_FALSE(r.out.contains("Emergency Stop!"));
    } else {
        EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    }
    expectNothingLeftIn(work.path());
    EXPECT_EQ(entriesOf(books.path()), QStringList{"plates.xlsx"});
}

// The PDF's names in a folder: entries that end in ".pdf" or ".part".
QStringList pdfNamesIn(const QString &folder)
{
    QStringList names;
    for (const QString &entry : entriesOf(folder)) {
        if (entry.endsWith(".pdf") || entry.endsWith(".part"))
            names << entry;
    }
    return names;
}

// Whether every PDF name in the working folder but kept is marked as unfinished, or is a second
// name of a file that has a marked one: what the next holder of the folder recognises.
bool onlyRecognisablyUnfinished(const QString &workDir, const QStringList &kept)
{
    const QRegularExpression marked("^\\.\\.?BarcodeGenerator-[A-Za-z0-9]{6}\\.pdf");
    std::set<std::pair<dev_t, ino_t>> markedFiles;
    for (const QString &name : pdfNamesIn(workDir)) {
        struct stat info {};
        if (marked.match(name).hasMatch() && ::lstat(QFile::encodeName(QDir(workDir).filePath(name)).constData(), &info) == 0)
            markedFiles.insert({info.st_dev, info.st_ino});
    }
    for (const QString &name : pdfNamesIn(workDir)) {
        struct stat info {};
        if (kept.contains(name) || marked.match(name).hasMatch())
            continue;
        if (::lstat(QFile::encodeName(QDir(workDir).filePath(name)).constData(), &info) != 0
            || !markedFiles.count({info.st_dev, info.st_ino})) {
            ADD_FAILURE() << name.toStdString() << " is left, and nothing marks it as unfinished";
            return false;
        }
    }
    return true;
}

// Waits until a copy of the PDF is under way into folder (its fresh file ".plates.pdf.*.part"
// stands there): the delivery, the last step of finishing the PDF.
bool waitForCopyInto(const QString &folder, int timeoutMs = 120000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        for (const QString &entry : entriesOf(folder)) {
            if (entry.startsWith(".plates.pdf.") && entry.endsWith(".part"))
                return true;
        }
        QThread::usleep(500);
    }
    return false;
}

int pdfPageCountOf(const QString &pdf)
{
    const ProcessResult r = runProcess("pdfinfo", {pdf}, QDir::currentPath());
    const QRegularExpressionMatch pages = QRegularExpression("Pages:\\s+(\\d+)").match(r.out);
    return pages.hasMatch() ? pages.captured(1).toInt() : -1;
}

// A batch ended while its PDF is finished (the workbook's folder lies on another file system, so
// the delivery copies the PDF): by kill -9 while the copy is under way, or by two stop signals as
// soon as the PDF's last step begins. Two signals remove everything, as
// they say; kill -9 leaves only what is marked as unfinished, which the next run in the folder
// removes before it makes its own PDF under the PDF's own name. A PDF the operator keeps in the
// working folder under that name is never touched.
TEST(CliRuns, RunEndedWhileItsPdfIsFinishedLeavesNothingTheNextRunKeeps)
{
    ScopedWorkDir work;
    ScratchFileSystem books("400m");
    SKIP_WITHOUT(books);
    const QString book = books.file("plates.xlsx");
    writeLabelWorkbook(book, validRows(300));
    const QByteArray mine = "%PDF-1.3 the operator's own";
    {
        QFile kept(work.file("plates.pdf"));
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
        kept.write(mine);
    }
    for (const bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "kill -9" : "two SIGTERMs");
        CliRun run({"batch", book}, work.path());
        if (killed) {
            ASSERT_TRUE(waitForCopyInto(books.path())) << "the delivery never began";
            run.signal(SIGKILL);
        } else {
            ASSERT_TRUE(run.waitForOutput(" Start to generate PDF file!")) << "the PDF was never finished";
            run.signal(SIGTERM);
            // Heard before the second is sent: two signals of one kind pending at once are one.
            ASSERT_TRUE(run.waitForError("stopping before the next page"));
            run.signal(SIGTERM);
        }
        const ProcessResult r = run.finish();
        if (killed) {
            EXPECT_TRUE(onlyRecognisablyUnfinished(work.path(), {"plates.pdf"}));
        } else {
            EXPECT_EQ(r.exitCode, 128 + SIGTERM) << r.out.toStdString() << r.err.toStdString();
            EXPECT_TRUE(r.err.endsWith("orvela-cli: SIGTERM again: ended at once; the temporary folder and the "
                                       "unfinished PDF are removed\n"))
                << r.err.toStdString();
            EXPECT_EQ(pdfNamesIn(work.path()), QStringList{"plates.pdf"}) << "removed, as the message says";
            EXPECT_EQ(entriesOf(books.path()), QStringList{"plates.xlsx"}) << "the copy under way is removed too";
        }

        const ProcessResult next = runProcess(kCli, {"batch", book}, work.path());
        ASSERT_EQ(next.exitCode, 0) << next.out.toStdString() << next.err.toStdString();
        EXPECT_EQ(pdfNamesIn(work.path()), QStringList{"plates.pdf"}) << "what the ended run left is gone";
        EXPECT_EQ(fileBytes(work.file("plates.pdf")), mine);
        EXPECT_FALSE(QFileInfo::exists(work.file("tmp")));
        EXPECT_EQ(pdfPageCountOf(books.file("plates.pdf")), 300);
        QFile::remove(books.file("plates.pdf"));
        // A killed copy's fresh file beside the workbook is left to the rule of deliveries there
        // (removed once it has not changed for an hour): it may be another writer's.
        for (const QString &entry : entriesOf(books.path())) {
            if (entry.startsWith(".plates.pdf.") && entry.endsWith(".part"))
                QFile::remove(books.file(entry));
        }
    }
}

// A pass that fails part way removes its pages and its unfinished PDF: here because a folder
// takes the PDF's name in the working folder, and because the working folder is full (where the
// pages left behind would keep the disk full).
TEST(CliRuns, FailedPassLeavesNoPagesBehind)
{
    QTemporaryDir books;
    const QString book = QDir(books.path()).filePath("plates.xlsx");
    writeLabelWorkbook(book, validRows(40));
    {
        SCOPED_TRACE("a folder in the PDF's place");
        ScopedWorkDir work;
        ASSERT_TRUE(QDir().mkdir("plates.pdf"));
        const ProcessResult r = runProcess(kCli, {"batch", book}, work.path());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(statusLines(r.out).last().startsWith(" >>> System:  Exception Cannot create the PDF file plates.pdf"))
            << r.out.toStdString();
        EXPECT_FALSE(QFileInfo::exists("tmp"));
        for (const QString &entry : entriesOf(work.path()))
            EXPECT_FALSE(entry.endsWith(".part")) << entry.toStdString();
    }
    {
        SCOPED_TRACE("a full working folder");
        ScratchFileSystem scratch("4m");
        SKIP_WITHOUT(scratch);
        QDirIterator it(QStringLiteral(ORVELA_RESOURCES_DIR), QDir::Files);
        while (it.hasNext()) {
            it.next();
            QFile::copy(it.filePath(), scratch.file(it.fileName()));
        }
        struct statvfs before {};
        ASSERT_EQ(::statvfs(QFile::encodeName(scratch.path()).constData(), &before), 0);
        const ProcessResult r = runProcess(kCli, {"batch", book}, scratch.path());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(statusLines(r.out).last().contains("No space left on device")) << r.out.toStdString();
        expectNothingLeftIn(scratch.path());
        struct statvfs after {};
        ASSERT_EQ(::statvfs(QFile::encodeName(scratch.path()).constData(), &after), 0);
        EXPECT_GE(after.f_bfree + 4, before.f_bfree) << "the space is free again";
        EXPECT_EQ(entriesOf(books.path()), QStringList{"plates.xlsx"});
    }
}

// --- A workbook that its PDF would replace --------------------------------------------------------

// A workbook named like its PDF ("data.pdf" gives "data.pdf"), beside its PDF's destination or in
// the working folder where the PDF is made first, is refused before anything is written, and
// stays as it was.
TEST(CliRuns, WorkbookThatItsPdfWouldReplaceIsRefused)
{
    ScopedWorkDir work;
    QTemporaryDir books;
    const struct {
        const char *where;
        QString workbook; // as given on the command line
    } cases[] = {{"beside the destination", QDir(books.path()).filePath("data.pdf")},
                 {"in the working folder", "data.pdf"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.where);
        writeLabelWorkbook(c.workbook, validRows(2));
        const QByteArray bytes = fileBytes(c.workbook).value_or("");
        ASSERT_FALSE(bytes.isEmpty());
        const ProcessResult r = runProcess(kCli, {"batch", c.workbook}, work.path());
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(statusLines(r.out),
                  QStringList{" >>> ERROR: The PDF \"data.pdf\" would replace its own workbook; give the workbook another name!"});
        EXPECT_EQ(fileBytes(c.workbook), bytes) << "the workbook is untouched";
        EXPECT_FALSE(QFileInfo::exists("tmp"));
        QFile::remove(c.workbook);
    }
}

} // namespace
