/*
 * Creates the register's tables and upgrades older ones, for SQLite and PostgreSQL from one list
 * of steps. storedSchemaVersion reads the number kept in schema_version, and migrateSchema takes
 * that number as from, runs the statements of each later step and then writes the step's version.
 * Tables and version stay in agreement because both change inside the caller's transaction;
 * nothing here begins, commits or rolls back.
 */
#include "RegisterSchema.h"

#include "RegisterSql.h"
#include "core/LabelFields.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

#include <iterator>

namespace {

// Each line ends with a comma, so another column must follow in the CREATE TABLE. A key added to
// kLabelFields changes the tables of new registers and leaves those already made as they are.
QString labelValueColumns()
{
    QString columns;
    for (const LabelFieldRule &rule : kLabelFields)
        columns += QStringLiteral("  %1 TEXT NOT NULL,\n").arg(QLatin1String(rule.key));
    return columns;
}

// Version 1: runs, their labels, print jobs.
QStringList createVersion1(RegisterEngine engine)
{
    // SQLite numbers rows by itself for a column declared exactly INTEGER PRIMARY KEY, PostgreSQL
    // through BIGSERIAL. runs.id below is a plain BIGINT that neither engine fills in, so the
    // insert must supply it.
    const QString serial = engine == RegisterEngine::Postgres ? QStringLiteral("BIGSERIAL PRIMARY KEY")
                                                              : QStringLiteral("INTEGER PRIMARY KEY");
    // The version row must exist before migrateSchema updates it. runs precedes labels and
    // print_jobs, whose run_id refers to it. The first two indexes need kLabelFields to hold the
    // keys cell_sample_id and bot_sample_id.
    return {
        QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL)"),
        QStringLiteral("INSERT INTO schema_version (version) VALUES (0)"),
        QStringLiteral("CREATE TABLE runs (\n"
                       "  id BIGINT PRIMARY KEY,\n"
                       "  run_uuid TEXT NOT NULL UNIQUE,\n"
                       "  started TEXT NOT NULL,\n"
                       "  delivered TEXT,\n"
                       "  mode TEXT NOT NULL,\n"
                       "  workstation TEXT NOT NULL,\n"
                       "  os_user TEXT NOT NULL,\n"
                       "  program_version TEXT NOT NULL,\n"
                       "  workbook_path TEXT NOT NULL,\n"
                       "  workbook_sha256 TEXT NOT NULL,\n"
                       "  pdf_path TEXT NOT NULL,\n"
                       "  pdf_sha256 TEXT NOT NULL,\n"
                       "  page_count INTEGER NOT NULL,\n"
                       "  background_sha256 TEXT NOT NULL,\n"
                       "  outcome TEXT NOT NULL CHECK (outcome IN ('delivering', 'delivered', 'failed')),\n"
                       "  labels_digest TEXT NOT NULL,\n"
                       "  previous_sha256 TEXT NOT NULL,\n"
                       "  record_sha256 TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE labels (\n"
                       "  run_id BIGINT NOT NULL REFERENCES runs (id),\n"
                       "  page INTEGER NOT NULL,\n"
                       "  sheet_row INTEGER NOT NULL,\n")
            + labelValueColumns()
            + QStringLiteral("  cell_string TEXT NOT NULL,\n"
                             "  bottle_string TEXT NOT NULL,\n"
                             "  user_info_string TEXT NOT NULL,\n"
                             "  pixel_hash TEXT NOT NULL,\n"
                             "  label_sha256 TEXT NOT NULL,\n"
                             "  PRIMARY KEY (run_id, page, sheet_row))"),
        QStringLiteral("CREATE TABLE print_jobs (\n"
                       "  id %1,\n"
                       "  job_uuid TEXT NOT NULL UNIQUE,\n"
                       "  time TEXT NOT NULL,\n"
                       "  printer TEXT NOT NULL,\n"
                       "  paper TEXT NOT NULL,\n"
                       "  calibration TEXT NOT NULL,\n"
                       "  pages TEXT NOT NULL,\n"
                       "  copies INTEGER NOT NULL,\n"
                       "  cups_job_id INTEGER NOT NULL,\n"
                       "  pdf_sha256 TEXT NOT NULL,\n"
                       "  run_id BIGINT REFERENCES runs (id))")
            .arg(serial),
        QStringLiteral("CREATE INDEX labels_cell_sample_id ON labels (cell_sample_id)"),
        QStringLiteral("CREATE INDEX labels_bot_sample_id ON labels (bot_sample_id)"),
        QStringLiteral("CREATE INDEX runs_started ON runs (started)"),
        QStringLiteral("CREATE INDEX print_jobs_run_id ON print_jobs (run_id)"),
    };
}

// Version 2: where a delivered run's PDF really lies (a Single Mode PDF that found its name taken
// lies under a numbered one), written with the outcome, outside the chain, as the outcome is; and
// what a print job printed: "pdf" (a PDF file) or "calibration" (the calibration sheet).
QStringList addDeliveredPathAndPrintMode(RegisterEngine)
{
    // SQLite accepts a new NOT NULL column only with a default that is not NULL. Rows already
    // there take the default, so print jobs from version 1 read as 'pdf'.
    return {QStringLiteral("ALTER TABLE runs ADD COLUMN delivered_path TEXT NOT NULL DEFAULT ''"),
            QStringLiteral("ALTER TABLE print_jobs ADD COLUMN mode TEXT NOT NULL DEFAULT 'pdf'")};
}

// The version reached, and a function that builds the SQL for the engine at hand when the step
// runs.
struct Migration {
    int to;
    QStringList (*statements)(RegisterEngine engine);
};

// From each version to the next, in order.
constexpr Migration kMigrations[] = {
    {1, createVersion1},
    {2, addDeliveredPathAndPrintMode},
};
// Compares the number of entries alone; keeping them ascending, with the right value in to, is up
// to whoever adds one.
static_assert(std::size(kMigrations) == kRegisterSchemaVersion, "one migration to each version");

} // namespace

// Looks in the database's catalogue first, because a SELECT from a missing table fails, and in
// PostgreSQL a failed statement also aborts the open transaction.
Result<int> storedSchemaVersion(QSqlDatabase &db, RegisterEngine engine)
{
    QSqlQuery query(db);
    const QString tableQuery =
        engine == RegisterEngine::Postgres
            ? QStringLiteral("SELECT count(*) FROM information_schema.tables "
                             "WHERE table_schema = current_schema() AND table_name = 'schema_version'")
            : QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'");
    if (const Status found = execBound(query, tableQuery); !found)
        return found;
    if (!query.next() || query.value(0).toInt() == 0)
        return 0;
    if (const Status read = execBound(query, QStringLiteral("SELECT version FROM schema_version")); !read)
        return read;
    // An empty table is an error, not version 0: from 0, migrateSchema would try to create tables
    // that already exist.
    if (!query.next())
        return Result<int>::failure(QStringLiteral("the table schema_version holds no version"));
    return query.value(0).toInt();
}

// From 0 both steps run, from 1 just the two ALTER TABLE statements, from 2 none, which is
// success. A failure stops the work without undoing earlier statements, so the caller must roll
// back.
Status migrateSchema(QSqlDatabase &db, RegisterEngine engine, int from)
{
    QSqlQuery query(db);
    for (const Migration &step : kMigrations) {
        if (step.to <= from)
            continue;
        for (const QString &statement : step.statements(engine)) {
            if (const Status done = execBound(query, statement); !done)
                return Status::failure(QStringLiteral("the register's tables cannot be made (version %1): %2")
                                           .arg(step.to)
                                           .arg(done.reason()));
        }
        // Follows the step's statements, since version 1 has to create the table first.
        if (const Status done = execBound(query, QStringLiteral("UPDATE schema_version SET version = ?"), {step.to});
            !done)
            return done;
    }
    return {};
}
