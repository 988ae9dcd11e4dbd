/*
 * Builds the JSON entries for runs, finishes and print jobs, and writes such entries into the
 * database. The builders and the handlers behind applyEntry share the key names and the "kind"
 * that picks the handler, so both sides must change together. An entry may come straight from a
 * caller or from a replayed journal, so each handler first checks whether its work is already
 * done. applyRun gives the run its id, hashes its labels and links it to the run before;
 * applyFinish later moves it out of 'delivering'. The handlers rely on the caller's write
 * transaction for locking and for rollback.
 */
#include "RegisterEntries.h"

#include "RecordHash.h"
#include "RegisterSql.h"
#include "core/Version.h"

#include <QDateTime>
#include <QJsonArray>
#include <QSqlQuery>
#include <QSysInfo>

#include <algorithm>

#include <pwd.h>
#include <unistd.h>

namespace {

// A missing key and a value that is not a string both give an empty string, so callers cannot tell
// them from a field stored empty.
QString text(const QJsonObject &entry, const char *key)
{
    return entry.value(QLatin1String(key)).toString();
}

// Writes the keys that labelOf reads back. The variable fields come from kLabelFields, the same
// table that names the columns in insertLabels, so a field added there reaches the entry and the
// INSERT together.
QJsonObject labelEntry(const LabelRecord &label)
{
    QJsonObject object{{QStringLiteral("page"), label.page},
                       {QStringLiteral("sheet_row"), label.sheetRow},
                       {QStringLiteral("cell_string"), label.cellString},
                       {QStringLiteral("bottle_string"), label.bottleString},
                       {QStringLiteral("user_info_string"), label.userInfoString},
                       {QStringLiteral("pixel_hash"), label.pixelHash}};
    for (const LabelFieldRule &rule : kLabelFields)
        object.insert(QLatin1String(rule.key), label.values[rule.field]);
    return object;
}

// The inverse of labelEntry. It must restore the values exactly, as applyRun computes each label's
// hash from the restored record; an absent number becomes 0 and an absent text becomes empty.
LabelRecord labelOf(const QJsonObject &object)
{
    LabelRecord label;
    label.page = object.value(QLatin1String("page")).toInt();
    label.sheetRow = object.value(QLatin1String("sheet_row")).toInt();
    for (const LabelFieldRule &rule : kLabelFields)
        label.values[rule.field] = text(object, rule.key);
    label.cellString = text(object, "cell_string");
    label.bottleString = text(object, "bottle_string");
    label.userInfoString = text(object, "user_info_string");
    label.pixelHash = text(object, "pixel_hash");
    return label;
}

// The database could not do it: refused stays false, which tells this apart from an entry that
// contradicts the register.
Applied failed(const Status &status)
{
    return {status, false, 0};
}

// The entry itself is at fault, so refused is set and a later retry of the same entry would end
// the same way.
Applied refusal(const QString &why)
{
    return {Status::failure(why), true, 0};
}

// The id of the run with that uuid; 0 when the register has none.
Result<qint64> runIdOf(QSqlQuery &query, const QString &uuid)
{
    if (const Status found = execBound(query, QStringLiteral("SELECT id FROM runs WHERE run_uuid = ?"), {uuid}); !found)
        return found;
    // 0 can stand for "none" because applyRun numbers runs from 1.
    return query.next() ? query.value(0).toLongLong() : qint64(0);
}

// Expects hashes[i] to be the hash of labels[i]. The statement is prepared once and run for each
// label; when one fails, the rows before it are already inserted and only the caller's rollback
// takes them out.
Status insertLabels(QSqlQuery &query, qint64 runId, const QList<LabelRecord> &labels, const QList<QString> &hashes)
{
    QString columns = QStringLiteral("run_id, page, sheet_row");
    for (const LabelFieldRule &rule : kLabelFields)
        columns += QStringLiteral(", ") + QLatin1String(rule.key);
    columns += QStringLiteral(", cell_string, bottle_string, user_info_string, pixel_hash, label_sha256");
    // One more column than commas: the three leading columns, one for each label field and the
    // five at the end, so ten fields would give 18 marks.
    const int count = int(columns.count(QLatin1Char(','))) + 1;
    QStringList marks;
    for (int i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    if (!query.prepare(QStringLiteral("INSERT INTO labels (%1) VALUES (%2)").arg(columns, marks.join(QLatin1Char(',')))))
        return Status::failure(queryError(query));
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const LabelRecord &label = labels[i];
        // Values are bound by position, so the order below must be that of the column list above:
        // ids and place, then kLabelFields, then the four strings and the hash.
        int position = 0;
        query.bindValue(position++, runId);
        query.bindValue(position++, label.page);
        query.bindValue(position++, label.sheetRow);
        for (const LabelFieldRule &rule : kLabelFields)
            query.bindValue(position++, bindable(label.values[rule.field]));
        for (const QString &value : {label.cellString, label.bottleString, label.userInfoString, label.pixelHash, hashes[i]})
            query.bindValue(position++, bindable(value));
        if (!query.exec())
            return Status::failure(queryError(query));
    }
    return {};
}

// Writes a run and its labels as the next link of the chain. The hashes are computed here and not
// carried in the entry, because the id and the previous run's hash are known only once the write
// lock is held.
Applied applyRun(QSqlQuery &query, const QJsonObject &entry)
{
    const QString uuid = text(entry, "uuid");
    const Result<qint64> existing = runIdOf(query, uuid);
    if (!existing)
        return failed(existing.status());
    // Already written, as when a journal is replayed again: the id is handed back and neither the
    // run nor its labels are touched.
    if (existing.value() != 0)
        return {{}, false, existing.value()};
    // The run before this one, read inside the writer's lock: the chain cannot fork.
    if (const Status last = execBound(query, QStringLiteral("SELECT id, record_sha256 FROM runs ORDER BY id DESC LIMIT 1"));
        !last)
        return failed(last);
    ChainedRun chained;
    // An empty register starts the chain with id 1 and an empty previous hash, which is also what
    // verify() expects of the first run. After a run 41, the new one gets id 42 and run 41's
    // record_sha256 as its previous_sha256.
    chained.id = 1;
    if (query.next()) {
        chained.id = query.value(0).toLongLong() + 1;
        chained.previousSha256 = query.value(1).toString();
    }
    chained.uuid = uuid;
    chained.started = text(entry, "started");
    chained.workstation = text(entry, "workstation");
    chained.osUser = text(entry, "os_user");
    chained.programVersion = text(entry, "program_version");
    chained.run.mode = text(entry, "mode");
    chained.run.workbookPath = text(entry, "workbook_path");
    chained.run.workbookSha256 = text(entry, "workbook_sha256");
    chained.run.pdfPath = text(entry, "pdf_path");
    chained.run.pdfSha256 = text(entry, "pdf_sha256");
    chained.run.pageCount = entry.value(QLatin1String("page_count")).toInt();
    chained.run.backgroundSha256 = text(entry, "background_sha256");
    const QList<LabelRecord> labels = entryLabels(entry);
    // The hashes keep the entry's label order, which runEntry sorted by page and sheet row;
    // verify() reads them back in that order to compute the digest again.
    QList<QString> hashes;
    for (const LabelRecord &label : labels)
        hashes << labelSha256(label);
    // Must be set before runRecordSha256(chained) is called below, as must every other field of
    // chained.
    chained.labelsDigest = labelsDigest(hashes);
    // The run starts as 'delivering' whatever the entry says. The outcome is not part of chained,
    // so the later UPDATE by applyFinish leaves record_sha256 valid.
    const Status inserted = execBound(
        query,
        QStringLiteral("INSERT INTO runs (id, run_uuid, started, mode, workstation, os_user, program_version, "
                       "workbook_path, workbook_sha256, pdf_path, pdf_sha256, page_count, background_sha256, outcome, "
                       "labels_digest, previous_sha256, record_sha256) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'delivering', ?, ?, ?)"),
        {chained.id, chained.uuid, chained.started, chained.run.mode, chained.workstation, chained.osUser,
         chained.programVersion, chained.run.workbookPath, chained.run.workbookSha256, chained.run.pdfPath,
         chained.run.pdfSha256, chained.run.pageCount, chained.run.backgroundSha256, chained.labelsDigest,
         chained.previousSha256, runRecordSha256(chained)});
    if (!inserted)
        return failed(inserted);
    if (const Status done = insertLabels(query, chained.id, labels, hashes); !done)
        return failed(done);
    return {{}, false, chained.id};
}

// Moves a run from 'delivering' to its outcome, once. An unknown run, a second and different
// outcome, or a delivered PDF with another hash is refused; only errors of the database count as
// failures.
Applied applyFinish(QSqlQuery &query, const QJsonObject &entry)
{
    const QString uuid = text(entry, "uuid");
    const QString outcome = text(entry, "outcome");
    if (const Status found = execBound(query, QStringLiteral("SELECT id, outcome, pdf_sha256 FROM runs WHERE run_uuid = ?"),
                                       {uuid});
        !found)
        return failed(found);
    if (!query.next())
        return refusal(QStringLiteral("the register holds no run %1").arg(uuid));
    // The row is copied out now because the UPDATE below runs on the same query object.
    const qint64 id = query.value(0).toLongLong();
    const QString current = query.value(1).toString();
    const QString recordedPdf = query.value(2).toString();
    // This test has to come before the one for 'delivering': a replayed "delivered" for a
    // delivered run is a success, while "failed" for that run falls through and is refused.
    if (current == outcome)
        return {{}, false, id}; // written before (a journal replayed again)
    if (current != QLatin1String("delivering"))
        return refusal(QStringLiteral("run %1 was already finished as %2").arg(id).arg(current));
    // Only a delivery is held to the recorded hash; a failed run may have no PDF to compare.
    if (outcome == QLatin1String("delivered") && text(entry, "pdf_sha256") != recordedPdf)
        return refusal(QStringLiteral("run %1 delivered a PDF other than the one it recorded (SHA-256 %2, recorded %3)")
                           .arg(id)
                           .arg(text(entry, "pdf_sha256"), recordedPdf));
    // Stays empty for any other outcome. Readers take an empty delivered_path to mean that the
    // run's pdf_path holds.
    const QString deliveredPath = outcome == QLatin1String("delivered") ? text(entry, "delivered_path") : QString();
    const Status updated = execBound(
        query,
        QStringLiteral("UPDATE runs SET outcome = ?, delivered = ?, delivered_path = ? WHERE id = ? AND outcome = 'delivering'"),
        {outcome, text(entry, "time"), deliveredPath, id});
    if (!updated)
        return failed(updated);
    return {{}, false, id};
}

// Writes a print job once for each job uuid and ties it to a run where one is known. The runId of
// the result stays 0, as no run is written or finished.
Applied applyPrintJob(QSqlQuery &query, const QJsonObject &entry)
{
    const QString uuid = text(entry, "uuid");
    if (const Status found = execBound(query, QStringLiteral("SELECT 1 FROM print_jobs WHERE job_uuid = ?"), {uuid}); !found)
        return failed(found);
    if (query.next())
        return {};
    // A run_uuid in the entry takes precedence over run_id. A run that waits in the journal has no
    // id until applyRun writes it, so a job queued behind it can name it only by uuid. A uuid the
    // register lacks gives 0, even when run_id was set.
    QVariant runId = entry.value(QLatin1String("run_id")).toVariant().toLongLong();
    if (const QString runUuid = text(entry, "run_uuid"); !runUuid.isEmpty()) {
        const Result<qint64> id = runIdOf(query, runUuid);
        if (!id)
            return failed(id.status());
        runId = id.value();
    }
    if (runId.toLongLong() == 0)
        runId = QVariant(); // NULL: a PDF the register does not know
    // An entry without the key "mode" is stored as "pdf", whereas one with an empty mode keeps it
    // empty.
    const Status inserted = execBound(
        query,
        QStringLiteral("INSERT INTO print_jobs (job_uuid, time, mode, printer, paper, calibration, pages, copies, "
                       "cups_job_id, pdf_sha256, run_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {uuid, text(entry, "time"), entry.contains(QLatin1String("mode")) ? text(entry, "mode") : QStringLiteral("pdf"),
         text(entry, "printer"), text(entry, "paper"), text(entry, "calibration"),
         text(entry, "pages"), entry.value(QLatin1String("copies")).toInt(),
         entry.value(QLatin1String("cups_job_id")).toInt(), text(entry, "pdf_sha256"), runId});
    return inserted ? Applied{} : failed(inserted);
}

} // namespace

// The workstation name is also what recoverInterrupted() looks for, so runs recorded under an
// earlier host name are not found by it. A user id without an entry in the user database is
// recorded as its number, such as "1000".
RecordOrigin thisOrigin()
{
    RecordOrigin origin;
    origin.workstation = QSysInfo::machineHostName();
    if (const passwd *user = getpwuid(geteuid()); user && user->pw_name)
        origin.osUser = QString::fromLocal8Bit(user->pw_name);
    else
        origin.osUser = QString::number(geteuid());
    origin.programVersion = QString::fromLatin1(kProgramVersion);
    return origin;
}

// One time zone and a fixed width make these strings sort in the order of time, which the ORDER BY
// and the time bounds in the reads build on.
QString registerNow()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

QJsonObject runEntry(const QString &uuid, const QString &started, const RecordOrigin &origin, const RunRecord &run,
                     const QList<LabelRecord> &labels)
{
    QList<LabelRecord> ordered = labels;
    // Sorted as verify() reads the labels back: places (2,1), (1,5), (1,2) become (1,2), (1,5),
    // (2,1). Labels with the same place keep the caller's order.
    std::stable_sort(ordered.begin(), ordered.end(), [](const LabelRecord &a, const LabelRecord &b) {
        return a.page != b.page ? a.page < b.page : a.sheetRow < b.sheetRow;
    });
    QJsonArray labelArray;
    for (const LabelRecord &label : ordered)
        labelArray.append(labelEntry(label));
    return {{QStringLiteral("kind"), QStringLiteral("run")},
            {QStringLiteral("uuid"), uuid},
            {QStringLiteral("started"), started},
            {QStringLiteral("workstation"), origin.workstation},
            {QStringLiteral("os_user"), origin.osUser},
            {QStringLiteral("program_version"), origin.programVersion},
            {QStringLiteral("mode"), run.mode},
            {QStringLiteral("workbook_path"), run.workbookPath},
            {QStringLiteral("workbook_sha256"), run.workbookSha256},
            {QStringLiteral("pdf_path"), run.pdfPath},
            {QStringLiteral("pdf_sha256"), run.pdfSha256},
            {QStringLiteral("page_count"), run.pageCount},
            {QStringLiteral("background_sha256"), run.backgroundSha256},
            {QStringLiteral("labels"), labelArray}};
}

// The hash is compared with the recorded one only for a delivered run, and only then is
// deliveredPath stored.
QJsonObject finishEntry(const QString &runUuid, RunOutcome outcome, const QString &time, const QString &pdfSha256,
                        const QString &deliveredPath)
{
    return {{QStringLiteral("kind"), QStringLiteral("finish")},
            {QStringLiteral("uuid"), runUuid},
            {QStringLiteral("outcome"), outcomeName(outcome)},
            {QStringLiteral("time"), time},
            {QStringLiteral("pdf_sha256"), pdfSha256},
            {QStringLiteral("delivered_path"), deliveredPath}};
}

// Carries both the run's id and its uuid; applyPrintJob uses the id only when runUuid is empty.
QJsonObject printJobEntry(const QString &uuid, const QString &time, const PrintJobRecord &job, const QString &runUuid)
{
    return {{QStringLiteral("kind"), QStringLiteral("print_job")},
            {QStringLiteral("uuid"), uuid},
            {QStringLiteral("time"), time},
            {QStringLiteral("mode"), job.mode},
            {QStringLiteral("printer"), job.printer},
            {QStringLiteral("paper"), job.paper},
            {QStringLiteral("calibration"), job.calibration},
            {QStringLiteral("pages"), job.pages},
            {QStringLiteral("copies"), job.copies},
            {QStringLiteral("cups_job_id"), job.cupsJobId},
            {QStringLiteral("pdf_sha256"), job.pdfSha256},
            {QStringLiteral("run_id"), job.runId},
            {QStringLiteral("run_uuid"), runUuid}};
}

// Keeps the order of the array. An entry without "labels" gives an empty list and no error.
QList<LabelRecord> entryLabels(const QJsonObject &runEntry)
{
    QList<LabelRecord> labels;
    for (const QJsonValue &value : runEntry.value(QLatin1String("labels")).toArray())
        labels << labelOf(value.toObject());
    return labels;
}

// An unknown kind is refused before anything is written, since trying it again could not help.
Applied applyEntry(QSqlQuery &query, const QJsonObject &entry)
{
    const QString kind = text(entry, "kind");
    if (kind == QLatin1String("run"))
        return applyRun(query, entry);
    if (kind == QLatin1String("finish"))
        return applyFinish(query, entry);
    if (kind == QLatin1String("print_job"))
        return applyPrintJob(query, entry);
    return refusal(QStringLiteral("a record of the unknown kind \"%1\"").arg(kind));
}
