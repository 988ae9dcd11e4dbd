/*
 * Answers questions about the register: which samples were labelled before, the history of labels,
 * whether the chain of hashes holds, and which run made a PDF. It also settles runs left
 * 'delivering', the one place here that writes, through inWriteTransaction and applyEntry. Each
 * public method first returns the reason when the register is unavailable. Label columns are named
 * by labelColumns() and read by labelFromRow(), which history() and verify() share and which must
 * agree on the order. verify() walks runs and labels side by side, both sorted by run, and stops
 * at the first break.
 */
#include "RegisterConnection.h"

#include "RecordHash.h"
#include "RegisterSql.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

namespace {

constexpr int kIdsPerQuery = 200; // bound parameters per statement stay well below any limit

// The numbers a delivery tries after a PDF's own name ("name-2.pdf" up to "name-999.pdf").
constexpr int kLastNumber = 999;

// "plates.pdf" -> "plates-2.pdf" for n = 2, as a delivery numbers a taken name.
QString numbered(const QString &path, int n)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    const QString number = QLatin1Char('-') + QString::number(n);
    // Only a dot after the first character starts a suffix: "a.tar.gz" becomes "a.tar-2.gz",
    // "plates" becomes "plates-2" and ".plates" becomes ".plates-2".
    return info.dir().filePath(dot > 0 ? name.left(dot) + number + name.mid(dot) : name + number);
}

// Where a run's PDF with that SHA-256 lies: at its path or under the first numbered names there,
// looked at up to the first name at which nothing stands; empty when it lies in none of them.
QString deliveredCopy(const QString &pdfPath, const QString &sha256)
{
    // Nothing standing at the run's own path does not end the search, but a gap in the numbers
    // does: with "plates-2.pdf" there and "plates-3.pdf" absent, "plates-4.pdf" is not looked at.
    for (int n = 1; n <= kLastNumber; ++n) {
        const QString candidate = n == 1 ? pdfPath : numbered(pdfPath, n);
        if (n > 1 && !QFileInfo::exists(candidate))
            break;
        // A file whose hash cannot be computed is passed over like one with other content, so an
        // unreadable copy counts as not found.
        const Result<QString> hash = fileSha256(candidate);
        if (hash.ok() && hash.value() == sha256)
            return candidate;
    }
    return {};
}

// For 3 this gives "?,?,?". For 0 it gives an empty string, which would make an invalid IN () on
// PostgreSQL; issuedBefore() runs no query for an empty list.
QString marks(qsizetype count)
{
    QStringList list;
    for (qsizetype i = 0; i < count; ++i)
        list << QStringLiteral("?");
    return list.join(QLatin1Char(','));
}

// Substring search the same way on both engines: case-sensitive, no pattern characters.
QString containsCall(bool postgres, const QString &column)
{
    return postgres ? QStringLiteral("strpos(%1, ?) > 0").arg(column) : QStringLiteral("instr(%1, ?) > 0").arg(column);
}

// The columns a text search looks in. The pixel hash is left out, and each column named here costs
// one more bound value in history().
QStringList searchedColumns()
{
    QStringList columns;
    for (const LabelFieldRule &rule : kLabelFields)
        columns << QStringLiteral("l.") + QLatin1String(rule.key);
    columns << QStringLiteral("l.cell_string") << QStringLiteral("l.bottle_string") << QStringLiteral("l.user_info_string");
    return columns;
}

// Reads the columns in the order of labelColumns(), beginning at index first: 7 in history(),
// after seven columns of the run, and 1 in verify(), after the run's id.
LabelRecord labelFromRow(const QSqlQuery &query, int first)
{
    LabelRecord label;
    label.page = query.value(first).toInt();
    label.sheetRow = query.value(first + 1).toInt();
    int column = first + 2;
    for (const LabelFieldRule &rule : kLabelFields)
        label.values[rule.field] = query.value(column++).toString();
    label.cellString = query.value(column++).toString();
    label.bottleString = query.value(column++).toString();
    label.userInfoString = query.value(column++).toString();
    label.pixelHash = query.value(column++).toString();
    return label;
}

// The number of columns labelColumns() names.
constexpr int kLabelColumnCount = 2 + kLabelFieldCount + 4;

// The labels table must carry the alias l in the statement. A column added here also needs its
// place in labelFromRow() and in kLabelColumnCount, from which verify() finds the stored hash.
QString labelColumns()
{
    QString columns = QStringLiteral("l.page, l.sheet_row");
    for (const LabelFieldRule &rule : kLabelFields)
        columns += QStringLiteral(", l.") + QLatin1String(rule.key);
    return columns + QStringLiteral(", l.cell_string, l.bottle_string, l.user_info_string, l.pixel_hash");
}

// Fills in the print jobs of each row's run. It asks once for each run and not for each label, so
// a run with 96 labels costs one query.
Status printedCopies(QSqlQuery &query, QList<HistoryRow> &rows)
{
    QHash<qint64, QList<PrintedCopy>> byRun;
    for (const HistoryRow &row : rows) {
        if (byRun.contains(row.runId))
            continue;
        // A job belongs to the run it names or, when it names none, to every run whose PDF has the
        // same hash. The second case catches jobs that applyPrintJob stored with a NULL run_id.
        const Status found = execBound(query,
                                       QStringLiteral("SELECT p.time, p.printer, p.copies FROM print_jobs p WHERE p.run_id = ? "
                                                      "OR (p.run_id IS NULL AND p.pdf_sha256 = "
                                                      "(SELECT pdf_sha256 FROM runs WHERE id = ?)) ORDER BY p.time, p.id"),
                                       {row.runId, row.runId});
        if (!found)
            return found;
        QList<PrintedCopy> copies;
        while (query.next())
            copies << PrintedCopy{query.value(0).toString(), query.value(1).toString(), query.value(2).toInt()};
        // An empty list is kept as well, so a run that was never printed is not asked about again
        // for its next label.
        byRun.insert(row.runId, copies);
    }
    for (HistoryRow &row : rows)
        row.printed = byRun.value(row.runId);
    return {};
}

} // namespace

// Finds earlier labels that carry one of the IDs as cell or as bottle sample.
Result<QList<IssuedLabel>> Register::issuedBefore(const QStringList &sampleIds)
{
    if (!m_impl->unavailable.isEmpty())
        return Result<QList<IssuedLabel>>::failure(m_impl->unavailable);
    QSqlQuery query(m_impl->database());
    query.setForwardOnly(true);
    QList<IssuedLabel> issued;
    // 450 IDs are asked in batches of 200, 200 and 50. The rows are sorted within a batch, not
    // across batches.
    for (qsizetype from = 0; from < sampleIds.size(); from += kIdsPerQuery) {
        const QStringList ids = sampleIds.mid(from, kIdsPerQuery);
        QVariantList values;
        // The list of marks stands twice in the statement, for the cell and for the bottle column,
        // so the IDs are bound twice: A, B gives A, B, A, B.
        for (int twice = 0; twice < 2; ++twice) {
            for (const QString &id : ids)
                values << id;
        }
        // Failed runs are left out, but one still 'delivering' counts as issued, as its labels may
        // already exist. The path shown is the delivered one, or pdf_path where delivered_path is
        // NULL or empty.
        const Status found = execBound(
            query,
            QStringLiteral("SELECT l.cell_sample_id, l.bot_sample_id, r.id, r.started, r.os_user, r.workstation, "
                           "COALESCE(NULLIF(r.delivered_path, ''), r.pdf_path), l.page FROM labels l JOIN runs r ON r.id = l.run_id WHERE r.outcome <> 'failed' AND "
                           "(l.cell_sample_id IN (%1) OR l.bot_sample_id IN (%1)) ORDER BY r.started, r.id, l.page")
                .arg(marks(ids.size())),
            values);
        if (!found)
            return found;
        while (query.next()) {
            IssuedLabel label;
            const QString cell = query.value(0).toString();
            // The cell ID is named first when it was asked about; otherwise the row can only have
            // matched through its bottle ID.
            label.sampleId = ids.contains(cell) ? cell : query.value(1).toString();
            label.runId = query.value(2).toLongLong();
            label.when = query.value(3).toString();
            label.osUser = query.value(4).toString();
            label.workstation = query.value(5).toString();
            label.pdfPath = query.value(6).toString();
            label.page = query.value(7).toInt();
            issued << label;
            // A label whose two IDs are both asked about is named under each.
            const QString bottle = query.value(1).toString();
            // With cell A1 and bottle B1 both asked about, the label is listed once as A1 and once
            // as B1. When both IDs are equal, the first entry is enough. IDs that fall into
            // different batches are each found by their own batch.
            if (bottle != cell && ids.contains(cell) && ids.contains(bottle)) {
                label.sampleId = bottle;
                issued << label;
            }
        }
    }
    return issued;
}

// Returns one row for each matching label, oldest run first. Criteria left empty do not restrict
// anything, and those given must all hold.
Result<QList<HistoryRow>> Register::history(const HistoryQuery &wanted)
{
    if (!m_impl->unavailable.isEmpty())
        return Result<QList<HistoryRow>>::failure(m_impl->unavailable);
    QStringList conditions;
    QVariantList values;
    if (!wanted.text.isEmpty()) {
        QStringList any;
        // Each column's condition has a mark of its own, so the text is bound once for each
        // column. These values must come before those of the bounds below, as their conditions do
        // in the statement.
        for (const QString &column : searchedColumns()) {
            any << containsCall(m_impl->postgres(), column);
            values << wanted.text;
        }
        conditions << QLatin1Char('(') + any.join(QStringLiteral(" OR ")) + QLatin1Char(')');
    }
    // The time span includes its start and excludes its end, so adjoining spans neither miss a run
    // nor list it twice.
    const std::pair<const QString *, const char *> bounds[] = {{&wanted.sinceUtc, "r.started >= ?"},
                                                               {&wanted.untilUtc, "r.started < ?"},
                                                               {&wanted.workstation, "r.workstation = ?"},
                                                               {&wanted.osUser, "r.os_user = ?"}};
    for (const auto &[value, condition] : bounds) {
        if (!value->isEmpty()) {
            conditions << QLatin1String(condition);
            values << *value;
        }
    }
    QSqlQuery query(m_impl->database());
    query.setForwardOnly(true);
    const Status found = execBound(
        query,
        QStringLiteral("SELECT r.id, r.started, r.mode, r.outcome, COALESCE(NULLIF(r.delivered_path, ''), r.pdf_path), r.workstation, r.os_user, %1 "
                       "FROM labels l JOIN runs r ON r.id = l.run_id %2 ORDER BY r.started, r.id, l.page, l.sheet_row")
            .arg(labelColumns(), conditions.isEmpty() ? QString() : QStringLiteral("WHERE ") + conditions.join(QStringLiteral(" AND "))),
        values);
    if (!found)
        return found;
    QList<HistoryRow> rows;
    while (query.next()) {
        HistoryRow row;
        row.runId = query.value(0).toLongLong();
        row.started = query.value(1).toString();
        row.mode = query.value(2).toString();
        row.outcome = query.value(3).toString();
        row.pdfPath = query.value(4).toString();
        row.workstation = query.value(5).toString();
        row.osUser = query.value(6).toString();
        // The label's columns start at 7, after the run's columns 0 to 6; a run column added to
        // the SELECT moves this index.
        const LabelRecord label = labelFromRow(query, 7);
        row.page = label.page;
        row.sheetRow = label.sheetRow;
        row.values = label.values;
        row.cellString = label.cellString;
        row.bottleString = label.bottleString;
        row.userInfoString = label.userInfoString;
        rows << row;
    }
    // The rows must all be read by now, because printedCopies() runs its own statements on the
    // same query object.
    if (const Status printed = printedCopies(query, rows); !printed)
        return printed;
    return rows;
}

namespace {

// A run as read from the table. The hash in recordSha256 is the stored one, to be held against a
// hash computed anew from chained.
struct StoredRun {
    ChainedRun chained;
    QString labelsDigest;
    QString recordSha256;
};

// Reads the runs in the order of the chain. Outcome and delivery are not read, as applyFinish
// changes them after the record was hashed.
Result<QList<StoredRun>> storedRuns(QSqlQuery &query)
{
    const Status found = execBound(
        query, QStringLiteral("SELECT id, run_uuid, started, mode, workstation, os_user, program_version, workbook_path, "
                              "workbook_sha256, pdf_path, pdf_sha256, page_count, background_sha256, labels_digest, "
                              "previous_sha256, record_sha256 FROM runs ORDER BY id"));
    if (!found)
        return found;
    QList<StoredRun> runs;
    while (query.next()) {
        StoredRun run;
        ChainedRun &c = run.chained;
        c.id = query.value(0).toLongLong();
        c.uuid = query.value(1).toString();
        c.started = query.value(2).toString();
        c.run.mode = query.value(3).toString();
        c.workstation = query.value(4).toString();
        c.osUser = query.value(5).toString();
        c.programVersion = query.value(6).toString();
        c.run.workbookPath = query.value(7).toString();
        c.run.workbookSha256 = query.value(8).toString();
        c.run.pdfPath = query.value(9).toString();
        c.run.pdfSha256 = query.value(10).toString();
        c.run.pageCount = query.value(11).toInt();
        c.run.backgroundSha256 = query.value(12).toString();
        // The stored digest goes into chained too, so the record's hash is computed from what the
        // table says and changed labels are reported as such, not as changed fields.
        c.labelsDigest = run.labelsDigest = query.value(13).toString();
        c.previousSha256 = query.value(14).toString();
        run.recordSha256 = query.value(15).toString();
        runs << run;
    }
    return runs;
}

// The first break of one run's record, given the hashes of its labels as stored in the table.
QString runBreak(const StoredRun &run, const QList<QString> &labelHashes, const QString &previous)
{
    // Labels are tested first, then the link, then the fields, and the first mismatch names the
    // cause. The hashes passed in are the stored ones, which verify() has already compared with
    // the labels' contents.
    if (labelsDigest(labelHashes) != run.labelsDigest)
        return QStringLiteral("its labels do not match its labels_digest (a label was added or removed)");
    if (run.chained.previousSha256 != previous)
        return QStringLiteral("its previous_sha256 is not the record_sha256 of the run before it");
    if (runRecordSha256(run.chained) != run.recordSha256)
        return QStringLiteral("its fields do not match its record_sha256");
    return QString();
}

} // namespace

// Computes every hash again in the order of the chain and reports the first break. A broken chain
// is still a successful Result, with brokenRun and broken filled in; a failure means that the
// register could not be read.
Result<VerifyReport> Register::verify()
{
    if (!m_impl->unavailable.isEmpty())
        return Result<VerifyReport>::failure(m_impl->unavailable);
    QSqlQuery runQuery(m_impl->database());
    runQuery.setForwardOnly(true);
    Result<QList<StoredRun>> runs = storedRuns(runQuery);
    if (!runs)
        return runs.status();
    // Only the labels of the runs just read: a run committed since (by another workstation) has a
    // higher id, as ids are given under the write lock, and its labels are not yet the chain's.
    const qint64 lastRun = runs.value().isEmpty() ? 0 : runs.value().last().chained.id;
    QSqlQuery labelQuery(m_impl->database());
    labelQuery.setForwardOnly(true);
    const Status found = execBound(
        labelQuery,
        QStringLiteral("SELECT l.run_id, %1, l.label_sha256 FROM labels l WHERE l.run_id <= ? ORDER BY l.run_id, l.page, l.sheet_row")
            .arg(labelColumns()),
        {lastRun});
    if (!found)
        return found;
    const int hashColumn = 1 + kLabelColumnCount;
    VerifyReport report;
    // The label query always stands on the first label not yet matched to a run, and moreLabels
    // tells whether there is one.
    bool moreLabels = labelQuery.next();
    QString previous;
    for (const StoredRun &run : runs.value()) {
        const qint64 id = run.chained.id;
        QList<QString> hashes;
        // Takes the labels up to this run's id. One with a lower id belongs to no run: with runs 1
        // and 3 and a label of run 2, the label is met while run 3 is checked and reported as
        // broken run 2.
        for (; moreLabels && labelQuery.value(0).toLongLong() <= id; moreLabels = labelQuery.next()) {
            const LabelRecord label = labelFromRow(labelQuery, 1);
            if (labelQuery.value(0).toLongLong() < id || labelSha256(label) != labelQuery.value(hashColumn).toString()) {
                report.brokenRun = labelQuery.value(0).toLongLong() < id ? labelQuery.value(0).toLongLong() : id;
                report.broken = labelQuery.value(0).toLongLong() < id
                                    ? QStringLiteral("labels of a run that the register does not hold")
                                    : QStringLiteral("the label of page %1, row %2 differs from its label_sha256")
                                          .arg(label.page)
                                          .arg(label.sheetRow);
                return report;
            }
            hashes << labelQuery.value(hashColumn).toString();
            ++report.labels;
        }
        // Called for a run without labels as well, with an empty list, so that labels removed
        // altogether still show against the stored digest.
        if (const QString broken = runBreak(run, hashes, previous); !broken.isEmpty()) {
            report.brokenRun = id;
            report.broken = broken;
            return report;
        }
        // runBreak has just shown this stored hash to match the run's fields, so the next run's
        // link can be tested against it.
        previous = run.recordSha256;
        ++report.runs;
    }
    if (moreLabels) {
        report.brokenRun = labelQuery.value(0).toLongLong();
        report.broken = QStringLiteral("labels of a run that the register does not hold");
    }
    return report;
}

// Settles this workstation's runs still 'delivering': delivered when a file with the recorded hash
// is found, failed otherwise. Every such run is taken as interrupted, so this must not be called
// while a delivery is under way here. Runs of other workstations are left alone, as the files are
// looked for from this machine.
Result<QList<RecoveredRun>> Register::recoverInterrupted()
{
    if (!m_impl->unavailable.isEmpty())
        return Result<QList<RecoveredRun>>::failure(m_impl->unavailable);
    QSqlQuery query(m_impl->database());
    const Status found = execBound(query,
                                   QStringLiteral("SELECT run_uuid, pdf_path, pdf_sha256 FROM runs WHERE outcome = "
                                                  "'delivering' AND workstation = ? ORDER BY id"),
                                   {thisOrigin().workstation});
    if (!found)
        return found;
    struct Settled {
        QString uuid;
        RunOutcome outcome;
        QString deliveredPath;
    };
    // The files are searched and hashed before any write transaction begins, so the register's
    // write lock is not held during that work.
    QList<Settled> settled;
    while (query.next()) {
        const QString lies = deliveredCopy(query.value(1).toString(), query.value(2).toString());
        // A PDF at its own path leaves deliveredPath empty; one found as "plates-2.pdf" has that
        // path stored.
        settled.append({query.value(0).toString(), lies.isEmpty() ? RunOutcome::Failed : RunOutcome::Delivered,
                        lies == query.value(1).toString() ? QString() : lies});
    }
    // Ends the SELECT, so that it keeps no read open on the connection when the write transactions
    // begin.
    query.finish();
    QList<RecoveredRun> recovered;
    // Each run has its own transaction. If one fails, those before it stay settled and the rest
    // are still 'delivering' for the next call.
    for (const auto &[uuid, outcome, deliveredPath] : settled) {
        QString pdfSha;
        const Applied applied = m_impl->inWriteTransaction([&](QSqlQuery &write) {
            if (const Status read = execBound(write, QStringLiteral("SELECT pdf_sha256 FROM runs WHERE run_uuid = ?"), {uuid});
                !read)
                return Applied{read, false, 0};
            // applyFinish compares this hash with the recorded one. A run gone in the meantime
            // leaves it empty and is then refused as unknown.
            pdfSha = write.next() ? write.value(0).toString() : QString();
            return applyEntry(write, finishEntry(uuid, outcome, registerNow(), pdfSha, deliveredPath));
        });
        if (!applied.status.ok())
            return applied.status;
        recovered << RecoveredRun{applied.runId, outcome};
    }
    return recovered;
}

// Gives the newest run with that PDF that did not fail, so a PDF recorded by runs 5 and 9 gives 9.
// A run still 'delivering' counts, and 0 means that there is none.
Result<qint64> Register::runOfPdf(const QString &pdfSha256)
{
    if (!m_impl->unavailable.isEmpty())
        return Result<qint64>::failure(m_impl->unavailable);
    QSqlQuery query(m_impl->database());
    const Status found = execBound(
        query, QStringLiteral("SELECT id FROM runs WHERE pdf_sha256 = ? AND outcome <> 'failed' ORDER BY id DESC LIMIT 1"),
        {pdfSha256});
    if (!found)
        return found;
    return query.next() ? query.value(0).toLongLong() : qint64(0);
}
