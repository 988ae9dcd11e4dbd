// orvela-cli register verify and history, on both engines.

#include "RegisterFixture.h"
#include "TestSupport.h"
#include "WorkbookWriter.h"
#include "core/PixelHash.h"
#include "register/RegisterEntries.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

// Gives lower-case hex, the form the tests compare with the register's pdf_sha256 and
// workbook_sha256 columns. A file that can't be opened gives an empty string, not a failure, so a
// missing PDF shows up as a mismatch against a recorded hash.
QString sha256OfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex());
}

// The options one `single` run needs for its cell and bottle label. Both labels take the same
// sample id, and that is the only value the tests vary, so a later issuedBefore() on that id finds
// the label this run made.
QStringList singleValueArgs(const QString &sampleId)
{
    return {QStringLiteral("--cell-sample-id"), sampleId,          QStringLiteral("--cell-method-id"), QStringLiteral("001"),
            QStringLiteral("--cell-op"),        QStringLiteral("A"), QStringLiteral("--cell-user"),      QStringLiteral("XY"),
            QStringLiteral("--bot-sample-id"),  sampleId,          QStringLiteral("--bot-user"),       QStringLiteral("Y"),
            QStringLiteral("--user-info"),      QStringLiteral("Plate 7")};
}

// Runs the real command line as a child process and looks at the same register from the test
// process, through openRegister() or an OutsideConnection. What the program prints and what it
// stored are thus checked separately. The engine is the test parameter, so test bodies get their
// register through givenUrl() and targetOf() and branch on postgres() only where the engines must
// be handled differently.
class RegisterCliTest : public RegisterTest {
protected:
    void SetUp() override
    {
        RegisterTest::SetUp();
        // A skip or fatal failure in the base SetUp() returns only from that function, so it must
        // be asked for here before folder() is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // A working folder of the command line: it holds the label template.
        ASSERT_TRUE(QFile::copy(QStringLiteral(ORVELA_RESOURCES_DIR "/background.png"),
                                QDir(folder()).filePath(QStringLiteral("background.png"))));
    }

    // The register's URL as a user gives it.
    QString givenUrl() { return postgres() ? urlOf() : QStringLiteral("sqlite:") + targetOf().sqlitePath; }

    // Runs the program to its end and collects exit code and both streams. If it can't start or
    // doesn't finish within 60000 ms, a ProcessResult with nothing filled in comes back, and the
    // caller's own expectations have to catch that.
    ProcessResult cli(const QStringList &args, const QString &environmentUrl = QString())
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The child inherits the caller's environment. A register set in the developer's shell
        // would otherwise reach tests that mean to give none, and could point them at a real
        // register.
        environment.remove(QStringLiteral("ORVELA_REGISTER"));
        // An empty argument leaves the variable unset, which is not the same as setting it to an
        // empty value.
        if (!environmentUrl.isEmpty())
            environment.insert(QStringLiteral("ORVELA_REGISTER"), environmentUrl);
        process.setProcessEnvironment(environment);
        // The settings file a test writes and the template copied by SetUp() both lie in this
        // folder, so the child has to start there.
        process.setWorkingDirectory(folder());
        process.start(QStringLiteral(ORVELA_CLI_PATH), args);
        ProcessResult result;
        if (!process.waitForFinished(60000))
            return result;
        result.exitCode = process.exitCode();
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    // Leaves runs 1 and 2 with two labels each, and one print job that belongs to run 1. The tests
    // rely on these numbers: 2 runs, 4 labels, sample ids starting with 3A in the first run and 3B
    // in the second.
    void recordTwoRuns()
    {
        Result<Register> reg = openRegister();
        ASSERT_TRUE(reg.ok()) << reg.reason().toStdString();
        const RunTicket first = recordRun(reg.value(), runFor(QStringLiteral("/labels/first.pdf"), 2),
                                          labelsWith({QStringLiteral("3A000001"), QStringLiteral("3A000002")}));
        recordRun(reg.value(), runFor(QStringLiteral("/labels/second.pdf"), 2),
                  labelsWith({QStringLiteral("3B000003"), QStringLiteral("3B000004")}));
        // The job names the run, not a page. The history test later expects it under the label of
        // page 2 of that run.
        PrintJobRecord job;
        job.printer = QStringLiteral("Lab-1");
        job.runId = first.id;
        ASSERT_TRUE(reg.value().recordPrintJob(job).ok());
    }
};

} // namespace

TEST_P(RegisterCliTest, VerifyCountsTheChainAndNamesItsFirstBrokenLink)
{
    recordTwoRuns();
    const ProcessResult ok = cli({QStringLiteral("register"), QStringLiteral("verify"), QStringLiteral("--register"), givenUrl()});
    EXPECT_EQ(ok.exitCode, 0) << ok.err.toStdString();
    EXPECT_EQ(ok.out, QStringLiteral("register verified: 2 runs, 4 labels\n"));
    {
        // Changes the row behind the register's back, so nothing that verify compares it with is
        // brought up to date. The block ends the connection before the program opens the register
        // again.
        OutsideConnection sql(targetOf());
        // Run 1 stays untouched, so the first broken link must be reported at run 2, page 1, and
        // not merely somewhere in the chain.
        ASSERT_TRUE(sql.exec(QStringLiteral("UPDATE labels SET cell_string = 'forged' WHERE run_id = 2 AND page = 1")));
    }
    const ProcessResult broken = cli({QStringLiteral("register"), QStringLiteral("verify"), QStringLiteral("--register"), givenUrl()});
    EXPECT_EQ(broken.exitCode, 1);
    // The finding goes to the error stream only; a script reading standard output must not see a
    // partial success line.
    EXPECT_TRUE(broken.out.isEmpty());
    EXPECT_TRUE(broken.err.contains(QStringLiteral("broken at run 2: the label of page 1"))) << broken.err.toStdString();
}

TEST_P(RegisterCliTest, RegisterComesFromOptionThenEnvironmentThenSettings)
{
    recordTwoRuns();
    // A URL the program turns down. It is placed in the sources that should lose, so picking the
    // wrong source ends in an error instead of passing unnoticed.
    const QString refused = QStringLiteral("mysql://nobody@nowhere/labels");
    // Each case puts the good URL in one source and the refused one in every source ranked below
    // it. An empty string means that the option or variable is not given at all.
    const struct {
        const char *name;
        QString option, environment, settings;
    } cases[] = {
        {"option", givenUrl(), refused, refused},
        {"environment", {}, givenUrl(), refused},
        {"settings", {}, {}, givenUrl()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The file is written anew in each round, because the URL of the round before would
        // otherwise still stand in it. After the last round it holds the good URL, which the
        // checks below the loop build on.
        QFile settings(QDir(folder()).filePath(QStringLiteral("Orvela_Tessaroon.ini")));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        settings.write("[General]\ncell_op=A\n\n[Label register]\nurl=" + c.settings.toUtf8() + "\n");
        settings.close();
        QStringList args{QStringLiteral("register"), QStringLiteral("verify")};
        if (!c.option.isEmpty())
            args << QStringLiteral("--register") << c.option;
        const ProcessResult result = cli(args, c.environment);
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        EXPECT_EQ(result.out, QStringLiteral("register verified: 2 runs, 4 labels\n"));
    }
    // A refused URL is named, whichever source gave it.
    const ProcessResult result = cli({QStringLiteral("history")}, refused);
    // The settings file still names a working register here, so exit code 1 also shows that a
    // refused URL in the environment is not skipped in favour of the next source.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains(refused)) << result.err.toStdString();
    // A file register that is not there is named, not made: reading commands make nothing.
    const QString missing = QDir(folder()).filePath(QStringLiteral("mistyped.sqlite"));
    // Uses a file URL on both engines. The option outranks the good URL left in the settings, so
    // falling back to that would end with exit code 0 and fail the test.
    const ProcessResult absent = cli({QStringLiteral("register"), QStringLiteral("verify"), QStringLiteral("--register"),
                                      QStringLiteral("sqlite:") + missing});
    EXPECT_EQ(absent.exitCode, 1);
    EXPECT_TRUE(absent.err.contains(QStringLiteral("\"%1\" does not exist").arg(missing))) << absent.err.toStdString();
    // Opening an SQLite path can create an empty database, and a mistyped name would then look
    // like a register without runs.
    EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST_P(RegisterCliTest, HistoryAsJsonGivesEachLabelWithItsRunAndPrints)
{
    recordTwoRuns();
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const QString tomorrow = QDate::currentDate().addDays(1).toString(Qt::ISODate);
    const QString yesterday = QDate::currentDate().addDays(-1).toString(Qt::ISODate);
    // Both date limits include their own day: since today until today still gives all 4 labels,
    // while since tomorrow or until yesterday gives none. The text 3A00 is part of 3A000001 and
    // 3A000002 but of neither 3B id, hence 2 rows.
    const struct {
        const char *name;
        QStringList args;
        int rows;
    } cases[] = {
        {"all", {}, 4},
        {"text", {QStringLiteral("3A00")}, 2},
        {"today", {QStringLiteral("--since"), today, QStringLiteral("--until"), today}, 4},
        {"from tomorrow", {QStringLiteral("--since"), tomorrow}, 0},
        {"until yesterday", {QStringLiteral("--until"), yesterday}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult result = cli(QStringList{QStringLiteral("history"), QStringLiteral("--json"),
                                                     QStringLiteral("--register"), givenUrl()}
                                         + c.args);
        ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
        const QJsonDocument document = QJsonDocument::fromJson(result.out.toUtf8());
        // Text that isn't JSON parses to a null document, which is no array either. The cases with
        // 0 rows must therefore still print an empty array, not nothing.
        ASSERT_TRUE(document.isArray()) << result.out.toStdString();
        EXPECT_EQ(document.array().size(), c.rows);
    }
    const ProcessResult result =
        cli({QStringLiteral("history"), QStringLiteral("3A000002"), QStringLiteral("--json"), QStringLiteral("--register"), givenUrl()});
    const QJsonArray rows = QJsonDocument::fromJson(result.out.toUtf8()).array();
    // Has to be fatal, since first() on an empty array is not allowed.
    ASSERT_EQ(rows.size(), 1);
    const QJsonObject row = rows.first().toObject();
    const ThisMachine origin = thisMachine();
    // A missing field reads as an empty string, which gives an invalid time, so this covers
    // absence as well as a wrong format.
    EXPECT_TRUE(QDateTime::fromString(row.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs).isValid());
    EXPECT_EQ(row.value(QStringLiteral("mode")).toString(), QStringLiteral("batch"));
    EXPECT_EQ(row.value(QStringLiteral("run")).toInt(), 1);
    EXPECT_EQ(row.value(QStringLiteral("page")).toInt(), 2);
    // Row and page are separate numbers, here 3 and 2, so a swap of the two fields would show.
    EXPECT_EQ(row.value(QStringLiteral("row")).toInt(), 3);
    EXPECT_EQ(row.value(QStringLiteral("cell_string")).toString(), QStringLiteral("3A000002 001 A"));
    EXPECT_EQ(row.value(QStringLiteral("bottle_string")).toString(), QStringLiteral("3A000002 Y"));
    EXPECT_EQ(row.value(QStringLiteral("user_info")).toString(), QStringLiteral("Plate 2"));
    EXPECT_EQ(row.value(QStringLiteral("pdf")).toString(), QStringLiteral("/labels/first.pdf"));
    // The runs were recorded by this test process, so its own workstation and user are the ones to
    // expect.
    EXPECT_EQ(row.value(QStringLiteral("workstation")).toString(), origin.workstation);
    EXPECT_EQ(row.value(QStringLiteral("user")).toString(), origin.user);
    const QJsonArray printed = row.value(QStringLiteral("printed")).toArray();
    ASSERT_EQ(printed.size(), 1);
    EXPECT_EQ(printed.first().toObject().value(QStringLiteral("printer")).toString(), QStringLiteral("Lab-1"));
}

TEST_P(RegisterCliTest, UsageErrorsSayWhatIsWrong)
{
    // Wrong usage ends with exit code 2, where a register that is broken, refused or absent gives
    // 1. No case names a register, so the complaint must be about the arguments. History takes one
    // search text: "a" is accepted and "b" is the argument named.
    const struct {
        QStringList args;
        const char *words;
    } cases[] = {
        {{QStringLiteral("register")}, "needs a subcommand"},
        {{QStringLiteral("register"), QStringLiteral("mend")}, "unknown register subcommand \"mend\""},
        {{QStringLiteral("history"), QStringLiteral("--since"), QStringLiteral("18.12.2026")}, "--since \"18.12.2026\""},
        {{QStringLiteral("history"), QStringLiteral("a"), QStringLiteral("b")}, "unexpected argument \"b\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.words);
        const ProcessResult result = cli(c.args);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(isUsageError(result.err)) << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(QLatin1String(c.words))) << result.err.toStdString();
    }
}

TEST_P(RegisterCliTest, DeliveredPdfsOfSingleAndBatchAreRecordedWithTheirPagesPixels)
{
    QTemporaryDir out;
    const ProcessResult single = cli(QStringList{QStringLiteral("single"), QStringLiteral("--folder"), out.path(),
                                                 QStringLiteral("--register"), givenUrl()}
                                     + singleValueArgs(QStringLiteral("3A123001")));
    ASSERT_EQ(single.exitCode, 0) << single.err.toStdString();
    const QString book = QDir(out.path()).filePath(QStringLiteral("plates.xlsx"));
    // Three rows make three labels. With the one from `single` that gives the 2 runs and 4 labels
    // expected below.
    writeLabelWorkbook(book, validRows(3));
    const ProcessResult batch = cli({QStringLiteral("batch"), book, QStringLiteral("--register"), givenUrl()});
    ASSERT_EQ(batch.exitCode, 0) << batch.err.toStdString();
    // Exit code 0 alone doesn't prove the recording, because a run whose register can't be written
    // also ends with 0. The error stream has to be looked at too.
    EXPECT_FALSE(single.err.contains(QStringLiteral("not recorded")) || batch.err.contains(QStringLiteral("not recorded")));

    Result<Register> reg = openRegister();
    ASSERT_TRUE(reg.ok()) << reg.reason().toStdString();
    const Result<VerifyReport> report = reg.value().verify();
    ASSERT_TRUE(report.ok());
    EXPECT_TRUE(report.value().ok()) << report.value().broken.toStdString();
    EXPECT_EQ(report.value().runs, 2);
    EXPECT_EQ(report.value().labels, 4);

    OutsideConnection sql(targetOf());
    // A single label has no workbook, so its run must hold an empty workbook hash. The ids follow
    // from the order of the two commands above.
    const struct {
        qint64 run;
        const char *mode;
        QString workbookSha256;
    } runs[] = {{1, "single", QString()}, {2, "batch", sha256OfFile(book)}};
    for (const auto &run : runs) {
        SCOPED_TRACE(run.mode);
        const QString pdf = sql.value(QStringLiteral("SELECT pdf_path FROM runs WHERE id = ?"), {run.run}).toString();
        EXPECT_TRUE(QFileInfo(pdf).isFile()) << pdf.toStdString();
        // Hashes the file as it lies on disk now, at the path the register gives, so path and
        // content are checked together.
        EXPECT_EQ(sql.value(QStringLiteral("SELECT pdf_sha256 FROM runs WHERE id = ?"), {run.run}).toString(), sha256OfFile(pdf));
        EXPECT_EQ(sql.value(QStringLiteral("SELECT outcome FROM runs WHERE id = ?"), {run.run}).toString(), QStringLiteral("delivered"));
        EXPECT_EQ(sql.value(QStringLiteral("SELECT mode FROM runs WHERE id = ?"), {run.run}).toString(), QLatin1String(run.mode));
        EXPECT_EQ(sql.value(QStringLiteral("SELECT workbook_sha256 FROM runs WHERE id = ?"), {run.run}).toString(), run.workbookSha256);
        // The recorded hashes are those of the pages' pixels as the PDF holds them.
        const QList<QImage> pages = pdfPageImages(pdf);
        // Pages count from 1 in the register but from 0 in the list, so page 1 is compared with
        // pages[0].
        for (int page = 1; page <= pages.size(); ++page)
            EXPECT_EQ(sql.value(QStringLiteral("SELECT pixel_hash FROM labels WHERE run_id = ? AND page = ?"), {run.run, page})
                          .toString(),
                      pagePixelHash(pages[page - 1]))
                << "page " << page;
    }
    // Asks for one id from each run: the single label and the second data row, index 1, of the
    // workbook. That row became page 2 of the batch, and its label comes second in the answer.
    const Result<QList<IssuedLabel>> issued = reg.value().issuedBefore({QStringLiteral("3A123001"), validRows(3)[1].values[0]});
    ASSERT_TRUE(issued.ok());
    ASSERT_EQ(issued.value().size(), 2);
    EXPECT_EQ(issued.value()[1].page, 2);
}

TEST_P(RegisterCliTest, SinglePdfUnderANumberedNameIsRecordedWhereItLies)
{
    QTemporaryDir out;
    const QStringList args{QStringLiteral("single"), QStringLiteral("--folder"), out.path(), QStringLiteral("--register"),
                           givenUrl()};
    const ProcessResult first = cli(args + singleValueArgs(QStringLiteral("3A123001")));
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    const QStringList made = QDir(out.path()).entryList({QStringLiteral("*_barcode.pdf")}, QDir::Files);
    ASSERT_EQ(made.size(), 1);
    // The second single finds its name taken, whichever second it starts in.
    const QDateTime now = QDateTime::currentDateTime();
    // The file name carries the second the program starts in, which can't be known beforehand.
    // Taking the names of 90 seconds from now on, offsets 0 to 89, covers that start. copy() never
    // overwrites, so a name that already exists simply stays taken.
    for (int s = 0; s < 90; ++s)
        QFile::copy(QDir(out.path()).filePath(made.first()),
                    QDir(out.path()).filePath(now.addSecs(s).toString(QStringLiteral("yyyy-MM-dd-HH_mm_ss")) + QStringLiteral("_barcode.pdf")));
    const ProcessResult second = cli(args + singleValueArgs(QStringLiteral("3A123002")));
    ASSERT_EQ(second.exitCode, 0) << second.err.toStdString();
    // The suffix -2 sets the program's own file apart from the copies, which all end in
    // _barcode.pdf.
    const QStringList numbered = QDir(out.path()).entryList({QStringLiteral("*_barcode-2.pdf")}, QDir::Files);
    ASSERT_EQ(numbered.size(), 1);
    const QString lies = QDir(out.path()).filePath(numbered.first());

    Result<Register> reg = openRegister();
    ASSERT_TRUE(reg.ok()) << reg.reason().toStdString();
    const Result<QList<IssuedLabel>> issued = reg.value().issuedBefore({QStringLiteral("3A123002")});
    ASSERT_TRUE(issued.ok()) << issued.reason().toStdString();
    ASSERT_EQ(issued.value().size(), 1);
    // The register must hold the name the PDF really got, not the one first tried. The copy under
    // the first name has other content, so the hash check below would catch a mix-up as well.
    EXPECT_EQ(issued.value().first().pdfPath, lies);
    OutsideConnection sql(targetOf());
    // Run 1 belongs to the first `single`, so the numbered PDF is run 2.
    EXPECT_EQ(sql.value(QStringLiteral("SELECT delivered_path FROM runs WHERE id = 2")).toString(), lies);
    EXPECT_EQ(sql.value(QStringLiteral("SELECT pdf_sha256 FROM runs WHERE id = 2")).toString(), sha256OfFile(lies));
    EXPECT_EQ(sql.value(QStringLiteral("SELECT outcome FROM runs WHERE id = 2")).toString(), QStringLiteral("delivered"));
    // Recording the final path must leave the chain intact, so verify has to pass with the
    // numbered run in it.
    const Result<VerifyReport> report = reg.value().verify();
    ASSERT_TRUE(report.ok());
    EXPECT_TRUE(report.value().ok()) << report.value().broken.toStdString();
}

TEST_P(RegisterCliTest, RunsLeftDeliveringAreSettledWhenSingleOrBatchStarts)
{
    QTemporaryDir out;
    const QString book = QDir(out.path()).filePath(QStringLiteral("plates.xlsx"));
    writeLabelWorkbook(book, validRows(2));
    const struct {
        const char *command;
        QStringList args;
    } commands[] = {
        {"single", QStringList{QStringLiteral("single"), QStringLiteral("--folder"), out.path()} + singleValueArgs(QStringLiteral("3A123001"))},
        {"batch", {QStringLiteral("batch"), book}},
    };
    // Both rounds share one register. The counts of 1 completed and 1 failed hold in the second
    // round only because the first left no run in 'delivering'.
    for (const auto &command : commands) {
        SCOPED_TRACE(command.command);
        QList<qint64> left;
        {
            // Two runs killed after writing 'delivering': one PDF was delivered, one was not.
            Result<Register> reg = openRegister();
            ASSERT_TRUE(reg.ok()) << reg.reason().toStdString();
            // The order matters: left[0] becomes the run whose PDF stays and left[1] the one whose
            // PDF is removed. The command's name goes in front of the file name, so the rounds
            // don't share files.
            for (const char *name : {"delivered.pdf", "never.pdf"}) {
                const QString pdf = QDir(out.path()).filePath(QLatin1String(command.command) + QLatin1String(name));
                QFile file(pdf);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(QByteArray("%PDF-1.7 ") + name);
                // Closing writes out the buffered bytes. The hash is taken through a second QFile,
                // which would otherwise read an incomplete file.
                file.close();
                // Only beginRun() is called and the run is never finished, which leaves it as a
                // killed program would. The hash is handed over now, while both files exist.
                const Result<RunTicket> ticket = reg.value().beginRun(runFor(pdf, 1, sha256OfFile(pdf)), labelsWith({QStringLiteral("3C000001")}));
                // The ids are looked up in the runs table later, so a ticket that went to the
                // journal is of no use here.
                ASSERT_TRUE(ticket.ok() && !ticket.value().journalled()) << ticket.reason().toStdString();
                left << ticket.value().id;
            }
            // Removed only after its run was begun: the register knows path and hash, but there is
            // no file to match them.
            QFile::remove(QDir(out.path()).filePath(QLatin1String(command.command) + QLatin1String("never.pdf")));
        }
        const ProcessResult run = cli(command.args + QStringList{QStringLiteral("--register"), givenUrl()});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.err.count(QStringLiteral("orvela-cli: interrupted runs settled in the label register: 1 completed, 1 marked failed\n")), 1)
            << run.err.toStdString();
        OutsideConnection sql(targetOf());
        EXPECT_EQ(sql.value(QStringLiteral("SELECT outcome FROM runs WHERE id = ?"), {left[0]}).toString(), QStringLiteral("delivered"));
        EXPECT_EQ(sql.value(QStringLiteral("SELECT outcome FROM runs WHERE id = ?"), {left[1]}).toString(), QStringLiteral("failed"));
        // Counts over the whole table, so it also covers the run this command made itself after
        // settling the old ones.
        EXPECT_EQ(sql.value(QStringLiteral("SELECT count(*) FROM runs WHERE outcome = 'delivering'")).toInt(), 0);
        // Nothing is left to settle: the next run says nothing of it.
        const ProcessResult again = cli(command.args + QStringList{QStringLiteral("--register"), givenUrl()});
        ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
        EXPECT_FALSE(again.err.contains(QStringLiteral("interrupted"))) << again.err.toStdString();
    }
}

TEST_P(RegisterCliTest, UnwritableRegisterStillDeliversThePdfAndSaysTheLabelsWereNotRecorded)
{
    {
        // The tables must exist before the register is made unwritable, so that the good copy is a
        // complete, empty register to return to. The block lets go of it before the file is copied
        // and damaged.
        Result<Register> reg = openRegister(); // the tables
        ASSERT_TRUE(reg.ok()) << reg.reason().toStdString();
    }
    const RegisterTarget target = targetOf();
    const QString good = target.sqlitePath + QStringLiteral(".good");
    if (postgres()) {
        OutsideConnection sql(target);
        // A database default applies to sessions that start after it is set, so the program's own
        // connection will be read-only.
        ASSERT_TRUE(sql.exec(QStringLiteral("ALTER DATABASE %1 SET default_transaction_read_only = on").arg(target.database)));
    } else {
        ASSERT_TRUE(QFile::copy(target.sqlitePath, good));
        QFile damaged(target.sqlitePath);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file still exists but is no SQLite database, which is a different case from the
        // missing file tested above.
        damaged.write(QByteArray(8192, 'x'));
    }
    QTemporaryDir out;
    const ProcessResult single = cli(QStringList{QStringLiteral("single"), QStringLiteral("--folder"), out.path(),
                                                 QStringLiteral("--register"), givenUrl()}
                                     + singleValueArgs(QStringLiteral("3A123001")));
    // The PDF is what the user asked for, so failing to record it is a message and not a failed
    // command.
    EXPECT_EQ(single.exitCode, 0) << single.err.toStdString();
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files).size(), 1) << "the PDF is delivered";
    EXPECT_TRUE(single.err.contains(QStringLiteral("were not recorded in the label register"))) << single.err.toStdString();
    EXPECT_TRUE(single.err.contains(QStringLiteral("kept in the journal"))) << single.err.toStdString();
    // The loss is to be told once; a second message about the same labels would make the count 2.
    EXPECT_EQ(single.err.count(QStringLiteral("not recorded")), 1) << single.err.toStdString();

    if (postgres()) {
        OutsideConnection sql(target);
        // This new session starts read-only itself because of the database default. PostgreSQL
        // refuses ALTER DATABASE in a read-only transaction, so the session has to be switched
        // first.
        ASSERT_TRUE(sql.exec(QStringLiteral("SET default_transaction_read_only = off")));
        ASSERT_TRUE(sql.exec(QStringLiteral("ALTER DATABASE %1 SET default_transaction_read_only = off").arg(target.database)));
    } else {
        // QFile::rename() doesn't replace an existing file, so the damaged one has to go first.
        QFile::remove(target.sqlitePath);
        ASSERT_TRUE(QFile::rename(good, target.sqlitePath));
    }
    const ProcessResult verified = cli({QStringLiteral("register"), QStringLiteral("verify"), QStringLiteral("--register"), givenUrl()});
    EXPECT_EQ(verified.exitCode, 0) << verified.err.toStdString();
    // The repaired register held no runs when it was set aside, so the 1 run and 1 label counted
    // here must have come in from the journal.
    EXPECT_EQ(verified.out, QStringLiteral("register verified: 1 runs, 1 labels\n"));
    OutsideConnection sql(target);
    EXPECT_EQ(sql.value(QStringLiteral("SELECT outcome FROM runs WHERE id = 1")).toString(), QStringLiteral("delivered"));
}

// Each test above runs once per engine, and engineName puts the engine into the test's name.
INSTANTIATE_TEST_SUITE_P(BothEngines, RegisterCliTest, ::testing::Values(Engine::Sqlite, Engine::Postgres), engineName);
