// The label register on both engines: schema, chain, journal, recovery and queries.

#include "RegisterFixture.h"
#include "TestSupport.h"
#include "register/RecordHash.h"
#include "register/RegisterEntries.h"
#include "register/RegisterJournal.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <functional>

#include <sys/stat.h>

namespace {

// Replaces the whole content and reports a short write as failure. Empty bytes still succeed,
// since write() then returns 0 and an empty file is left, which the symbolic link test needs.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QString sha256Of(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The table name goes into the statement's text because SQL binds values, not names. A query that
// fails gives an invalid QVariant and so a count of 0.
qint64 count(OutsideConnection &sql, const char *table)
{
    return sql.value(QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(table))).toLongLong();
}

} // namespace

// Records one run of two pages, closes the register, and then judges it twice: through verify() on
// a second opening and through a plain connection that reads the tables directly. The first
// register has to be closed before the second opening can show what was kept.
TEST_P(RegisterTest, SchemaMadeOnFirstOpenAndKeptOnReopening)
{
    // Under this umask a file asked for with mode 0666 comes out as 0664, while one asked for with
    // 0644 stays 0644, so the mode check at the end can tell them apart. The umask belongs to the
    // whole process, hence the old value is put back after the block.
    const mode_t previousUmask = umask(0002); // not SQLite's own default of 0644
    {
        Result<Register> reg = openRegister();
        ASSERT_TRUE(reg.ok()) << reg.reason().toStdString();
        ASSERT_TRUE(reg.value().unavailable().isEmpty()) << reg.value().unavailable().toStdString();
        recordRun(reg.value(), runFor(QStringLiteral("/labels/a.pdf"), 2), labelsWith({QStringLiteral("3A000001"), QStringLiteral("3A000002")}));
    }
    umask(previousUmask);
    Result<Register> reopened = openRegister();
    ASSERT_TRUE(reopened.ok()) << reopened.reason().toStdString();
    const Result<VerifyReport> report = reopened.value().verify();
    ASSERT_TRUE(report.ok()) << report.reason().toStdString();
    EXPECT_TRUE(report.value().ok()) << report.value().broken.toStdString();
    EXPECT_EQ(report.value().runs, 1);
    EXPECT_EQ(report.value().labels, 2);

    OutsideConnection sql(targetOf());
    ASSERT_TRUE(sql.open()) << sql.error().toStdString();
    EXPECT_EQ(sql.value(QStringLiteral("SELECT version FROM schema_version")).toInt(), 2);
    EXPECT_EQ(sql.value(QStringLiteral("SELECT outcome FROM runs WHERE id = 1")).toString(), QStringLiteral("delivered"));
    // WAL mode is stored in the database file, so even this new connection reports it.
    if (!postgres()) {
        EXPECT_EQ(sql.value(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
        struct stat info{};
        ASSERT_EQ(stat(QFile::encodeName(targetOf().sqlitePath).constData(), &info), 0);
        // The mask drops the file type bits that st_mode holds besides the permissions.
        EXPECT_EQ(info.st_mode & 0777, 0664u);
    }
}

// Makes a valid register, raises its version number from outside and expects the next opening to
// fail with a reason that names the number. The 7 must stay above the version the register writes
// itself, which is 2.
TEST_P(RegisterTest, NewerSchemaIsRefusedAndLeftAsItIs)
{
    {
        Result<Register> reg = openRegister();
        ASSERT_TRUE(reg.ok()) << reg.reason().toStdString();
        recordRun(reg.value(), runFor(QStringLiteral("/labels/a.pdf"), 1), labelsWith({QStringLiteral("3A000001")}));
    }
    {
        OutsideConnection sql(targetOf());
        ASSERT_TRUE(sql.exec(QStringLiteral("UPDATE schema_version SET version = 7"))) << sql.error().toStdString();
    }
    const QString file = targetOf().sqlitePath;
    // Read after the outside connection has closed: the last connection to a WAL database writes
    // the log back into the main file as it closes, so bytes read earlier could differ without the
    // register having touched them.
    const QByteArray before = postgres() ? QByteArray() : fileBytes(file).value_or(QByteArray());

    const Result<Register> reg = openRegister();
    ASSERT_FALSE(reg.ok());
    EXPECT_TRUE(reg.reason().contains(QStringLiteral("schema version 7"))) << reg.reason().toStdString();
    EXPECT_TRUE(reg.reason().contains(QStringLiteral("left as it is"))) << reg.reason().toStdString();

    if (!postgres()) {
        // Without this check two failed reads would both give empty bytes and compare equal.
        EXPECT_FALSE(before.isEmpty());
        EXPECT_EQ(fileBytes(file).value_or(QByteArray()), before);
    }
    OutsideConnection sql(targetOf());
    EXPECT_EQ(sql.value(QStringLiteral("SELECT version FROM schema_version")).toInt(), 7);
    EXPECT_EQ(count(sql, "runs"), 1);
}

// Two writer processes add runs to one register at the same time, and verify() then walks the
// result. The counts are checked as well as the chain, since a run that was never recorded would
// leave the chain whole.
TEST_P(RegisterTest, TwoProcessesRecordingAtOnceKeepOneUnbrokenChain)
{
    // Asked for before the processes start, because on PostgreSQL the first request creates the
    // database. The test does not open the register itself beforehand, so the writers start on
    // storage without a schema.
    const QString url = urlOf();
    constexpr int kRuns = 25;
    QProcess first;
    QProcess second;
    // start() does not wait for the process to end, so the two overlap. The tag is the one
    // argument in which they differ.
    for (auto [process, tag] : {std::pair{&first, "A"}, std::pair{&second, "B"}})
        process->start(QStringLiteral(ORVELA_REGISTER_WRITER),
                       {url, folder(), QString::number(kRuns), QLatin1String(tag)});
    for (QProcess *process : {&first, &second}) {
        ASSERT_TRUE(process->waitForFinished(120000));
        EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
    }
    Result<Register> reg = openRegister();
    ASSERT_TRUE(reg.ok()) << reg.reason().toStdString();
    const Result<VerifyReport> report = reg.value().verify();
    ASSERT_TRUE(report.ok()) << report.reason().toStdString();
    EXPECT_TRUE(report.value().ok()) << report.value().brokenRun << ": " << report.value().broken.toStdString();
    // Two writers of 25 runs make 50 runs, and with three labels in each run 150 labels. The 3 has
    // to match what the writer program puts in a run.
    EXPECT_EQ(report.value().runs, 2 * kRuns);
    EXPECT_EQ(report.value().labels, 2 * kRuns * 3);
}

// Begins four runs that are never finished, changes the PDF of three of them, and lets
// recoverInterrupted() decide each outcome. The rest of the case checks that an outcome settled
// this way stays settled: against a second recovery, a late finishRun() and a finish replayed from
// the journal.
TEST_P(RegisterTest, InterruptedRunsAreSettledByTheirPdf)
{
    struct Case {
        const char *name;
        // Runs after beginRun() has stored the hash of the original bytes, so it plays the part of
        // what happened to the PDF before the recovery.
        std::function<void(const QString &pdf)> afterBegin;
        RunOutcome expected;
    };
    const Case cases[] = {
        {"pdf.pdf in place", [](const QString &) {}, RunOutcome::Delivered},
        {"changed.pdf", [](const QString &pdf) { writeBytes(pdf, "%PDF-1.7 another"); }, RunOutcome::Failed},
        {"missing.pdf", [](const QString &pdf) { QFile::remove(pdf); }, RunOutcome::Failed},
        {"numbered.pdf", // delivered under a numbered name, its own being taken
         [](const QString &pdf) {
             // For the fourth run the right bytes end up in run4-3.pdf, while run4.pdf and
             // run4-2.pdf hold other content. The recovery must therefore go by content and must
             // not stop at the first numbered name.
             QFile::rename(pdf, QString(pdf).replace(QStringLiteral(".pdf"), QStringLiteral("-3.pdf")));
             writeBytes(pdf, "%PDF-1.7 someone else's");
             writeBytes(QString(pdf).replace(QStringLiteral(".pdf"), QStringLiteral("-2.pdf")), "%PDF-1.7 another's");
         },
         RunOutcome::Delivered},
    };
    Result<Register> reg = openRegister();
    ASSERT_TRUE(reg.ok()) << reg.reason().toStdString();
    QList<qint64> ids;
    int n = 0;
    for (const Case &c : cases) {
        const QString pdf = QDir(folder()).filePath(QStringLiteral("run%1.pdf").arg(++n));
        // The case's name makes the bytes, and so the hash, different for each run; one run's PDF
        // cannot pass for another's.
        const QByteArray bytes = "%PDF-1.7 labels " + QByteArray(c.name);
        ASSERT_TRUE(writeBytes(pdf, bytes));
        const Result<RunTicket> ticket = reg.value().beginRun(runFor(pdf, 1, sha256Of(bytes)), labelsWith({QStringLiteral("3A00000%1").arg(n)}));
        ASSERT_TRUE(ticket.ok()) << ticket.reason().toStdString();
        ids << ticket.value().id;
        c.afterBegin(pdf);
    }
    const Result<QList<RecoveredRun>> recovered = reg.value().recoverInterrupted();
    ASSERT_TRUE(recovered.ok()) << recovered.reason().toStdString();
    ASSERT_EQ(recovered.value().size(), 4);
    // The recovered runs are expected in the order in which they were begun, which lets the index
    // pair each with its case.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(recovered.value()[i].runId, ids[i]);
        EXPECT_EQ(outcomeName(recovered.value()[i].outcome), outcomeName(cases[i].expected));
    }
    OutsideConnection sql(targetOf());
    EXPECT_EQ(sql.value(QStringLiteral("SELECT count(*) FROM runs WHERE outcome = 'delivering'")).toInt(), 0);
    // The delivered column is filled for the failed runs too, so all four count here and not just
    // the two that were delivered.
    EXPECT_EQ(sql.value(QStringLiteral("SELECT count(*) FROM runs WHERE delivered IS NOT NULL")).toInt(), 4);
    EXPECT_EQ(sql.value(QStringLiteral("SELECT delivered_path FROM runs WHERE id = ?"), {ids[3]}).toString(),
              QDir(folder()).filePath(QStringLiteral("run4-3.pdf")));
    // The first run's PDF lay under its own path, so no other path is noted. A null value would
    // pass as well, because Qt treats null and empty strings as equal in a comparison.
    EXPECT_EQ(sql.value(QStringLiteral("SELECT delivered_path FROM runs WHERE id = ?"), {ids[0]}).toString(), QString(""));
    const Result<QList<RecoveredRun>> again = reg.value().recoverInterrupted();
    ASSERT_TRUE(again.ok());
    EXPECT_TRUE(again.value().isEmpty());
    // A finish after the recovery does not move an outcome a second time.
    RunTicket first;
    // The ticket is put together by hand from the row's id and uuid, as the recovered run of
    // changed.pdf is the one to be finished late.
    first.id = ids[1];
    first.uuid = sql.value(QStringLiteral("SELECT run_uuid FROM runs WHERE id = ?"), {ids[1]}).toString();
    const Result<Recorded> late = reg.value().finishRun(first, RunOutcome::Delivered, QString());
    EXPECT_FALSE(late.ok());
    EXPECT_TRUE(late.reason().contains(QStringLiteral("already finished as failed"))) << late.reason().toStdString();
    // Nor does one that waited in the journal meanwhile: the opening names it and drops it.
    RegisterJournal journal(reg.value().journalPath());
    // Written straight into the file that the register uses as its journal, so that the next
    // opening finds an entry that contradicts the stored outcome.
    ASSERT_TRUE(journal.append(finishEntry(first.uuid, RunOutcome::Delivered, registerNow(), QString())).ok());
    Result<Register> reopened = openRegister();
    ASSERT_TRUE(reopened.ok()) << reopened.reason().toStdString();
    // The dropped entry still counts as replayed; what sets it apart is the note.
    EXPECT_EQ(reopened.value().replayed(), 1);
    ASSERT_EQ(reopened.value().replayNotes().size(), 1);
    EXPECT_TRUE(reopened.value().replayNotes().first().contains(QStringLiteral("already finished as failed")));
    // The journal must go although its entry was refused, or each later opening would meet the
    // same entry again.
    EXPECT_FALSE(journal.exists());
    EXPECT_EQ(sql.value(QStringLiteral("SELECT outcome FROM runs WHERE id = ?"), {ids[1]}).toString(), QStringLiteral("failed"));
}

// What keeps the register from being written, made and taken back by the test.
struct Fault {
    const char *name;
    Engine engine;
    // The holder carries a connection from on to off for faults that last only as long as a
    // transaction stays open. Faults that change the file or the database itself leave it empty.
    std::function<void(const RegisterTarget &target, std::optional<OutsideConnection> &holder)> on;
    std::function<void(const RegisterTarget &target, std::optional<OutsideConnection> &holder)> off;
};

// For each fault of the engine under test, a run and a print job are recorded while the register
// cannot be written, then the fault is taken back and the register opened again. The records must
// first land in the journal and then reach the database exactly once, even when the same journal
// is replayed a second time.
TEST_P(RegisterTest, UnwritableRegisterKeepsRecordsInTheJournalUntilTheNextOpening)
{
    const Fault faults[] = {
        {"locked by another writer", Engine::Sqlite,
         [](const RegisterTarget &target, std::optional<OutsideConnection> &holder) {
             holder.emplace(target);
             // BEGIN IMMEDIATE takes SQLite's write lock at once; a plain BEGIN would take none
             // until the first statement that needs it.
             ASSERT_TRUE(holder->exec(QStringLiteral("BEGIN IMMEDIATE"))) << holder->error().toStdString();
         },
         [](const RegisterTarget &, std::optional<OutsideConnection> &holder) {
             holder->exec(QStringLiteral("ROLLBACK"));
             holder.reset();
         }},
        {"damaged file", Engine::Sqlite,
         [](const RegisterTarget &target, std::optional<OutsideConnection> &) {
             // QFile::copy does not overwrite, so a leftover copy would make the next line fail.
             QFile::remove(target.sqlitePath + QStringLiteral(".good"));
             ASSERT_TRUE(QFile::copy(target.sqlitePath, target.sqlitePath + QStringLiteral(".good")));
             // A file of 8192 'x' bytes has no SQLite header, so SQLite does not accept it as a
             // database.
             ASSERT_TRUE(writeBytes(target.sqlitePath, QByteArray(8192, 'x')));
         },
         [](const RegisterTarget &target, std::optional<OutsideConnection> &) {
             // The damaged file has to go first, because QFile::rename does not replace an
             // existing file.
             QFile::remove(target.sqlitePath);
             ASSERT_TRUE(QFile::rename(target.sqlitePath + QStringLiteral(".good"), target.sqlitePath));
         }},
        {"locked by another writer", Engine::Postgres,
         [](const RegisterTarget &target, std::optional<OutsideConnection> &holder) {
             holder.emplace(target);
             ASSERT_TRUE(holder->exec(QStringLiteral("BEGIN")));
             // ACCESS EXCLUSIVE conflicts with every other lock mode, so even a plain SELECT on
             // runs has to wait until the ROLLBACK.
             ASSERT_TRUE(holder->exec(QStringLiteral("LOCK TABLE runs IN ACCESS EXCLUSIVE MODE"))) << holder->error().toStdString();
         },
         [](const RegisterTarget &, std::optional<OutsideConnection> &holder) {
             holder->exec(QStringLiteral("ROLLBACK"));
             holder.reset();
         }},
        {"read-only database", Engine::Postgres,
         [](const RegisterTarget &target, std::optional<OutsideConnection> &) {
             OutsideConnection sql(target);
             // The setting applies to sessions that start after it, so the fault works because the
             // register is opened afterwards.
             ASSERT_TRUE(sql.exec(QStringLiteral("ALTER DATABASE %1 SET default_transaction_read_only = on").arg(target.database)))
                 << sql.error().toStdString();
         },
         [](const RegisterTarget &target, std::optional<OutsideConnection> &) {
             OutsideConnection sql(target);
             // This session starts read-only as well and could not run the ALTER DATABASE; it
             // lifts the setting for itself first.
             ASSERT_TRUE(sql.exec(QStringLiteral("SET default_transaction_read_only = off")));
             ASSERT_TRUE(sql.exec(QStringLiteral("ALTER DATABASE %1 SET default_transaction_read_only = off").arg(target.database)))
                 << sql.error().toStdString();
         }},
    };
    {
        // Creates the schema and run 1 while nothing is wrong, so the faults meet a register in
        // use. It is closed again before the first fault is made.
        Result<Register> reg = openRegister();
        ASSERT_TRUE(reg.ok()) << reg.reason().toStdString();
        recordRun(reg.value(), runFor(QStringLiteral("/labels/first.pdf"), 1), labelsWith({QStringLiteral("3A000001")}));
    }
    const RegisterTarget target = targetOf();
    // Holds the number of runs the register should contain. During a fault it is still the old
    // count and serves as a suffix, as in kept-1.pdf; after the increment it is also the id
    // expected for the replayed run, here 2.
    qint64 runs = 1;
    for (const Fault &fault : faults) {
        if (fault.engine != GetParam())
            continue;
        SCOPED_TRACE(fault.name);
        std::optional<OutsideConnection> holder;
        QString journal;
        fault.on(target, holder);
        {
            // The timeout of 300 ms keeps the lock faults from holding up the test for the default
            // 5000 ms.
            Result<Register> reg = openRegister(QString(), 300);
            // Opening has to succeed in spite of the fault, since recording goes on in the
            // journal.
            ASSERT_TRUE(reg.ok()) << reg.reason().toStdString();
            journal = reg.value().journalPath();
            const RunRecord run = runFor(QStringLiteral("/labels/kept-%1.pdf").arg(runs), 1);
            const Result<RunTicket> ticket = reg.value().beginRun(run, labelsWith({QStringLiteral("3B00000%1").arg(runs)}));
            ASSERT_TRUE(ticket.ok()) << ticket.reason().toStdString();
            EXPECT_TRUE(ticket.value().journalled());
            // The reason has to say which register could not be written.
            EXPECT_TRUE(ticket.value().journalledBecause.contains(target.describe()))
                << ticket.value().journalledBecause.toStdString();
            // A run begun in the journal has to be finished there too, with the ticket that
            // beginRun() gave out.
            const Result<Recorded> finished = reg.value().finishRun(ticket.value(), RunOutcome::Delivered, run.pdfSha256);
            ASSERT_TRUE(finished.ok()) << finished.reason().toStdString();
            EXPECT_TRUE(finished.value().journalled());
            PrintJobRecord job;
            job.printer = QStringLiteral("Lab-1");
            job.pdfSha256 = run.pdfSha256;
            const Result<Recorded> printed = reg.value().recordPrintJob(job);
            ASSERT_TRUE(printed.ok()) << printed.reason().toStdString();
            EXPECT_TRUE(printed.value().journalled());
        }
        EXPECT_TRUE(QFileInfo(journal).isFile());
        EXPECT_EQ(QFileInfo(journal).absolutePath(), QDir(folder()).absolutePath());
        // Kept from before the replay, which removes the file, so that the second opening can be
        // given the same entries.
        const QByteArray journalBytes = fileBytes(journal).value_or(QByteArray());
        fault.off(target, holder);
        ++runs;

        // Twice: the second time as after a crash between the replay and the journal's removal.
        for (int opening = 0; opening < 2; ++opening) {
            if (opening == 1) {
                // Puts the replayed entries back, although the database already holds them.
                ASSERT_TRUE(writeBytes(journal, journalBytes));
            }
            Result<Register> reg = openRegister();
            ASSERT_TRUE(reg.ok()) << reg.reason().toStdString();
            EXPECT_TRUE(reg.value().unavailable().isEmpty()) << reg.value().unavailable().toStdString();
            // The begin, the finish and the print job make three entries. The second opening
            // counts three as well, but the checks below show that it adds nothing.
            EXPECT_EQ(reg.value().replayed(), 3);
            EXPECT_FALSE(QFileInfo::exists(journal));
            const Result<VerifyReport> report = reg.value().verify();
            ASSERT_TRUE(report.ok()) << report.reason().toStdString();
            EXPECT_TRUE(report.value().ok()) << report.value().broken.toStdString();
            EXPECT_EQ(report.value().runs, runs);
            OutsideConnection sql(target);
            // Finding the run under this id also requires that the faults leave no gaps in the
            // numbering.
            EXPECT_EQ(sql.value(QStringLiteral("SELECT outcome FROM runs WHERE id = ?"), {runs}).toString(),
                      QStringLiteral("delivered"));
            // Each fault adds one print job while run 1 has none, so the number of jobs is one
            // below the number of runs.
            EXPECT_EQ(count(sql, "print_jobs"), runs - 1);
        }
        // With the journal gone, a further opening has nothing to replay.
        Result<Register> quiet = openRegister();
        ASSERT_TRUE(quiet.ok());
        EXPECT_EQ(quiet.value().replayed(), 0);
    }
}

// Each edit is made on a register of its own with three runs, through a connection that bypasses
// the register. verify() must then name the first run at which the stored hashes no longer fit,
// along with what does not fit.
TEST_P(RegisterTest, VerifyNamesTheRunThatWasEditedFromOutside)
{
    struct Edit {
        const char *name;
        const char *sql;
        qint64 brokenRun;
        const char *words;
    };
    // Edits inside run 2 are reported at run 2, but removing run 2 altogether shows at run 3,
    // whose previous_sha256 points to a record that is gone. Page 2 is reported with row 3 because
    // labelsWith() sets the row to the page plus one.
    const Edit edits[] = {
        {"label value", "UPDATE labels SET user_info = 'Plate 9' WHERE run_id = 2 AND page = 2", 2, "page 2, row 3"},
        {"run field", "UPDATE runs SET pdf_path = '/elsewhere.pdf' WHERE id = 2", 2, "record_sha256"},
        {"label removed", "DELETE FROM labels WHERE run_id = 2 AND page = 1", 2, "labels_digest"},
        {"run removed", "DELETE FROM labels WHERE run_id = 2; DELETE FROM runs WHERE id = 2", 3, "previous_sha256"},
    };
    int n = 0;
    for (const Edit &edit : edits) {
        SCOPED_TRACE(edit.name);
        const QString name = QStringLiteral("edit%1").arg(++n);
        {
            Result<Register> reg = openRegister(name);
            ASSERT_TRUE(reg.ok()) << reg.reason().toStdString();
            for (int run = 1; run <= 3; ++run)
                recordRun(reg.value(), runFor(QStringLiteral("/labels/%1.pdf").arg(run), 2),
                          labelsWith({QStringLiteral("3A00%1001").arg(run), QStringLiteral("3A00%1002").arg(run)}));
            // Shows that the chain held before the edit, so a break found later comes from the
            // edit alone.
            const Result<VerifyReport> clean = reg.value().verify();
            ASSERT_TRUE(clean.ok() && clean.value().ok());
        }
        {
            OutsideConnection sql(targetOf(name));
            // Qt's SQLite driver refuses several statements in one call, so the text is cut at ";
            // " and run piece by piece. The texts must not contain that pair of characters inside
            // a value.
            for (const QString &statement : QString::fromLatin1(edit.sql).split(QStringLiteral("; ")))
                ASSERT_TRUE(sql.exec(statement)) << sql.error().toStdString();
        }
        Result<Register> reg = openRegister(name);
        ASSERT_TRUE(reg.ok()) << reg.reason().toStdString();
        const Result<VerifyReport> report = reg.value().verify();
        // The check itself succeeds here; a broken chain is told in the report, not as a failed
        // Result.
        ASSERT_TRUE(report.ok()) << report.reason().toStdString();
        EXPECT_EQ(report.value().brokenRun, edit.brokenRun);
        EXPECT_TRUE(report.value().broken.contains(QLatin1String(edit.words))) << report.value().broken.toStdString();
    }
}

// Stores sample IDs with quotes, SQL wildcards, a backslash and several scripts, then reads them
// back three ways: as full history, by a text search and by exact ID. A value that was pasted into
// SQL, or changed on its way, would fail one of these.
TEST_P(RegisterTest, ValuesWithSqlCharactersAndOtherScriptsComeBackUnchanged)
{
    const QStringList values{QStringLiteral("'; DROP TABLE runs; --"), QStringLiteral("100% _x_ \\ \"q\""),
                             QStringLiteral("検体番号"), QStringLiteral("عينة ٣"), QStringLiteral("Проба 🧪"),
                             QStringLiteral("O'Brien")};
    Result<Register> reg = openRegister();
    ASSERT_TRUE(reg.ok()) << reg.reason().toStdString();
    QList<LabelRecord> labels = labelsWith(values);
    for (LabelRecord &label : labels) {
        // The user information repeats the sample ID, so a text search can hit the same label in
        // two fields and must still return it once.
        label.values[LabelField::UserInfo] = label.values[LabelField::CellSampleId] + QStringLiteral(" ✓");
        label.userInfoString = label.values[LabelField::UserInfo];
    }
    RunRecord run = runFor(QStringLiteral("/labels/Übersicht 'x'.pdf"), int(labels.size()));
    run.workbookPath = QStringLiteral("/data/検体; DROP.xlsx");
    recordRun(reg.value(), run, labels);

    const Result<QList<HistoryRow>> all = reg.value().history({});
    ASSERT_TRUE(all.ok()) << all.reason().toStdString();
    ASSERT_EQ(all.value().size(), labels.size());
    // The rows are compared by index, so history() has to return the labels of a run in page
    // order.
    for (qsizetype i = 0; i < labels.size(); ++i) {
        for (const LabelFieldRule &rule : kLabelFields)
            EXPECT_EQ(all.value()[i].values[rule.field], labels[i].values[rule.field]) << rule.key;
        EXPECT_EQ(all.value()[i].cellString, labels[i].cellString);
        EXPECT_EQ(all.value()[i].pdfPath, run.pdfPath);
    }
    for (const QString &value : values) {
        SCOPED_TRACE(value.toStdString());
        HistoryQuery query;
        // Takes four characters from the second on, so the search has to match inside a value.
        // "100% _x_" gives "00% ", where the percent sign must count as a plain character.
        query.text = value.mid(1, 4);
        const Result<QList<HistoryRow>> found = reg.value().history(query);
        ASSERT_TRUE(found.ok()) << found.reason().toStdString();
        // For the first value the search text is "; DR", which the workbook path of the run
        // contains too. A single row therefore also shows that the text is not looked for in that
        // path.
        ASSERT_EQ(found.value().size(), 1);
        EXPECT_EQ(found.value().first().values[LabelField::CellSampleId], value);
        const Result<QList<IssuedLabel>> issued = reg.value().issuedBefore({value});
        ASSERT_TRUE(issued.ok()) << issued.reason().toStdString();
        ASSERT_EQ(issued.value().size(), 1);
        EXPECT_EQ(issued.value().first().sampleId, value);
    }
    const Result<VerifyReport> report = reg.value().verify();
    ASSERT_TRUE(report.ok());
    EXPECT_TRUE(report.value().ok()) << report.value().broken.toStdString();
}

// Asks for four sample IDs and expects two back: one lies in a run that failed and one was never
// recorded, and neither counts as issued. The two hits come from different runs, so each must
// carry the details of its own run.
TEST_P(RegisterTest, IssuedBeforeNamesWhenWhoWhereAndWhichPage)
{
    Result<Register> reg = openRegister();
    ASSERT_TRUE(reg.ok()) << reg.reason().toStdString();
    const RunTicket first = recordRun(reg.value(), runFor(QStringLiteral("/labels/first.pdf"), 3),
                                      labelsWith({QStringLiteral("3A000001"), QStringLiteral("3A000002"), QStringLiteral("3A000003")}));
    const RunTicket second = recordRun(reg.value(), runFor(QStringLiteral("/labels/second.pdf"), 1), labelsWith({QStringLiteral("3A000004")}));
    recordRun(reg.value(), runFor(QStringLiteral("/labels/failed.pdf"), 1), labelsWith({QStringLiteral("3A000009")}),
              RunOutcome::Failed);

    const Result<QList<IssuedLabel>> issued = reg.value().issuedBefore(
        {QStringLiteral("3A000002"), QStringLiteral("3A000004"), QStringLiteral("3A000009"), QStringLiteral("3A999999")});
    ASSERT_TRUE(issued.ok()) << issued.reason().toStdString();
    ASSERT_EQ(issued.value().size(), 2);
    // Taken from the system by the fixture, so the names in the register are compared with a
    // second source.
    const ThisMachine origin = thisMachine();
    const struct {
        const char *id;
        qint64 run;
        const char *pdf;
        int page;
    } expected[] = {{"3A000002", first.id, "/labels/first.pdf", 2}, {"3A000004", second.id, "/labels/second.pdf", 1}};
    // The hits are expected in the order of the question, and 3A000002 is the second of its run's
    // labels, hence page 2.
    for (int i = 0; i < 2; ++i) {
        const IssuedLabel &label = issued.value()[i];
        EXPECT_EQ(label.sampleId, QLatin1String(expected[i].id));
        EXPECT_EQ(label.runId, expected[i].run);
        EXPECT_EQ(label.pdfPath, QLatin1String(expected[i].pdf));
        EXPECT_EQ(label.page, expected[i].page);
        EXPECT_EQ(label.osUser, origin.user);
        EXPECT_EQ(label.workstation, origin.workstation);
        const QDateTime when = QDateTime::fromString(label.when, Qt::ISODateWithMs);
        EXPECT_TRUE(when.isValid()) << label.when.toStdString();
        // Leaves five minutes either way, so a slow run passes while a time stored in the wrong
        // zone, an hour or more off, does not.
        EXPECT_LE(qAbs(when.secsTo(QDateTime::currentDateTimeUtc())), 300);
    }
}

// Records two runs with three labels between them and one print job, then tries each filter of
// history() by the number of rows it lets through. The counts only hold while the register
// contains just these three labels.
TEST_P(RegisterTest, HistoryFiltersByTextTimeAndPlaceAndShowsPrintJobs)
{
    Result<Register> reg = openRegister();
    ASSERT_TRUE(reg.ok()) << reg.reason().toStdString();
    const RunTicket first = recordRun(reg.value(), runFor(QStringLiteral("/labels/first.pdf"), 2),
                                      labelsWith({QStringLiteral("3A000001"), QStringLiteral("3A000002")}));
    recordRun(reg.value(), runFor(QStringLiteral("/labels/second.pdf"), 1), labelsWith({QStringLiteral("3C000003")}));
    PrintJobRecord job;
    job.printer = QStringLiteral("Lab-2");
    job.copies = 2;
    job.runId = first.id;
    // Both runs carry this same hash, the default of runFor(), so it cannot tell them apart. The
    // run id has to decide where the job belongs, and the last check confirms that the second run
    // shows none.
    job.pdfSha256 = QString(64, QLatin1Char('e'));
    ASSERT_TRUE(reg.value().recordPrintJob(job).ok());

    // The bounds lie a minute ahead and a year back, far enough from the time of recording that
    // the speed of the test does not matter.
    const QString soon = QDateTime::currentDateTimeUtc().addSecs(60).toString(Qt::ISODateWithMs);
    const QString lastYear = QDateTime::currentDateTimeUtc().addYears(-1).toString(Qt::ISODateWithMs);
    // The query's fields are filled by position: text, since, until, workstation, user. Empty ones
    // do not filter. "Plate 2" fits one row because the second run has a single page, which is
    // Plate 1.
    const struct {
        const char *name;
        HistoryQuery query;
        int rows;
    } cases[] = {
        {"all", {}, 3},
        {"text of a sample ID", {QStringLiteral("3C0"), {}, {}, {}, {}}, 1},
        {"text of the user information", {QStringLiteral("Plate 2"), {}, {}, {}, {}}, 1},
        {"text found nowhere", {QStringLiteral("nowhere"), {}, {}, {}, {}}, 0},
        {"since a minute ahead", {{}, soon, {}, {}, {}}, 0},
        {"until a minute ahead", {{}, {}, soon, {}, {}}, 3},
        {"since last year", {{}, lastYear, {}, {}, {}}, 3},
        {"until last year", {{}, {}, lastYear, {}, {}}, 0},
        {"this workstation", {{}, {}, {}, thisOrigin().workstation, {}}, 3},
        {"another user", {{}, {}, {}, {}, QStringLiteral("nobody-here")}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Result<QList<HistoryRow>> rows = reg.value().history(c.query);
        ASSERT_TRUE(rows.ok()) << rows.reason().toStdString();
        EXPECT_EQ(rows.value().size(), c.rows);
    }
    const Result<QList<HistoryRow>> all = reg.value().history({});
    ASSERT_TRUE(all.ok());
    ASSERT_EQ(all.value().size(), 3);
    // The job was recorded for a whole run, and the run's first label shows it.
    ASSERT_EQ(all.value()[0].printed.size(), 1);
    EXPECT_EQ(all.value()[0].printed.first().printer, QStringLiteral("Lab-2"));
    EXPECT_EQ(all.value()[0].printed.first().copies, 2);
    EXPECT_TRUE(all.value()[2].printed.isEmpty());
}

// Runs each TEST_P above once per engine; engineName supplies the ending, as in
// BothEngines/RegisterTest.NewerSchemaIsRefusedAndLeftAsItIs/Sqlite.
INSTANTIATE_TEST_SUITE_P(BothEngines, RegisterTest, ::testing::Values(Engine::Sqlite, Engine::Postgres), engineName);

// Puts something other than a plain file where the register would go and expects the opening to be
// refused with the path in the reason. It needs no engine parameter, since only SQLite keeps the
// register in a file.
TEST(RegisterFile, LinkOrOtherThanAFileIsRefusedByName)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("labels.sqlite"));
    const QString elsewhere = folder.filePath(QStringLiteral("elsewhere.sqlite"));
    // The link needs an existing target: had the register followed it, the empty file would have
    // become a database, which the size check at the end would show.
    ASSERT_TRUE(writeBytes(elsewhere, {}));
    const struct {
        const char *name;
        std::function<bool()> make;
        const char *words;
    } cases[] = {
        {"symbolic link", [&] { return QFile::link(elsewhere, path); }, "symbolic link"},
        {"folder", [&] { return QDir().mkdir(path); }, "not a regular file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left. remove() takes away the link and not its target,
        // rmdir() an empty folder; the call that does not fit simply fails.
        QFile::remove(path);
        QDir().rmdir(path);
        ASSERT_TRUE(c.make());
        // An empty URL stands for labels.sqlite in the given folder, which is the path occupied
        // above.
        const Result<Register> reg = Register::open(parseRegisterUrl(QString(), folder.path()).value(), folder.path());
        ASSERT_FALSE(reg.ok());
        EXPECT_TRUE(reg.reason().contains(path)) << reg.reason().toStdString();
        EXPECT_TRUE(reg.reason().contains(QLatin1String(c.words))) << reg.reason().toStdString();
    }
    EXPECT_EQ(QFileInfo(elsewhere).size(), 0);
}

// Records a run, makes the file system under the register read-only, begins a second run and
// expects it in the working folder's journal. Once the file system is writable again, the next
// opening must bring that run into the register.
TEST(RegisterFile, ReadOnlyFileSystemKeepsRecordsInTheWorkingFolder)
{
    ScratchFileSystem disk(QStringLiteral("8m"));
    SKIP_WITHOUT(disk);
    QTemporaryDir working;
    const RegisterTarget target =
        parseRegisterUrl(QStringLiteral("sqlite:") + disk.file(QStringLiteral("labels.sqlite")), working.path()).value();
    {
        // The block closes the register before the remount, because Linux refuses to make a file
        // system read-only while a file on it is open for writing.
        Result<Register> reg = Register::open(target, working.path());
        ASSERT_TRUE(reg.ok()) << reg.reason().toStdString();
        recordRun(reg.value(), runFor(QStringLiteral("/labels/a.pdf"), 1), labelsWith({QStringLiteral("3A000001")}));
    }
    auto remount = [&](const char *mode) {
        return runProcess(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("remount,") + QLatin1String(mode), disk.path()},
                          QDir::tempPath(), 30000)
                   .exitCode == 0;
    };
    ASSERT_TRUE(remount("ro"));
    {
        Result<Register> reg = Register::open(target, working.path(), RegisterOptions{300});
        const bool readOnlyOpened = reg.ok();
        // ASSERT_TRUE leaves the test at once, so the file system is made writable before a failed
        // opening is reported.
        if (!readOnlyOpened)
            remount("rw");
        ASSERT_TRUE(readOnlyOpened) << reg.reason().toStdString();
        const Result<RunTicket> ticket =
            reg.value().beginRun(runFor(QStringLiteral("/labels/b.pdf"), 1), labelsWith({QStringLiteral("3A000002")}));
        ASSERT_TRUE(ticket.ok()) << ticket.reason().toStdString();
        EXPECT_TRUE(ticket.value().journalled());
        // The working folder lies outside the scratch file system, so the journal can still be
        // written there.
        EXPECT_EQ(QFileInfo(reg.value().journalPath()).absolutePath(), QDir(working.path()).absolutePath());
    }
    ASSERT_TRUE(remount("rw"));
    Result<Register> reg = Register::open(target, working.path());
    ASSERT_TRUE(reg.ok()) << reg.reason().toStdString();
    // The second run was begun but never finished, so the journal holds a single entry.
    EXPECT_EQ(reg.value().replayed(), 1);
    const Result<VerifyReport> report = reg.value().verify();
    ASSERT_TRUE(report.ok());
    EXPECT_TRUE(report.value().ok());
    // Run 1 from before the remount and the replayed one; verify() accepts a chain whose last run
    // has no outcome yet.
    EXPECT_EQ(report.value().runs, 2);
}
