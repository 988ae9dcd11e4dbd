#include "RegisterConnection.h"

#include "RecordHash.h"
#include "RegisterSchema.h"
#include "RegisterSql.h"
#include "core/AtomicFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <optional>

#include <sys/stat.h>
#include <sys/vfs.h>

namespace {

// The key of the advisory lock that every writer of a PostgreSQL register takes.
constexpr qint64 kWriteLockKey = 0x4f5256454c41; // "ORVELA"

QString newConnectionName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("orvela-register-%1").arg(++counter);
}

QString journalPathFor(const RegisterTarget &target, const QString &workingFolder)
{
    // In the working folder, which a run can write even when the register's own folder or server
    // cannot take anything; one journal per register, so records never reach another one.
    const QDir folder(workingFolder);
    const QByteArray key = QCryptographicHash::hash(target.describe().toUtf8(), QCryptographicHash::Sha256).toHex().left(12);
    if (target.engine == RegisterEngine::Sqlite) {
        const QFileInfo file(target.sqlitePath);
        if (file.absolutePath() == folder.absolutePath())
            return folder.absoluteFilePath(file.fileName() + QStringLiteral(".journal.jsonl"));
        return folder.absoluteFilePath(QStringLiteral("%1-%2.journal.jsonl").arg(file.fileName(), QLatin1String(key)));
    }
    return folder.absoluteFilePath(QStringLiteral("labels-postgresql-%1.journal.jsonl").arg(QLatin1String(key)));
}

// The kind of network file system the folder lies on, or nothing for a local one. SQLite's
// write-ahead log shares its index through memory of one machine, so workstations writing one file
// over the network would not see each other's locks; a lab-wide register is a PostgreSQL one.
std::optional<QString> networkFileSystem(const QString &folder)
{
    struct statfs fs{};
    if (statfs(QFile::encodeName(folder).constData(), &fs) != 0)
        return std::nullopt;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969UL: return QStringLiteral("NFS");
    case 0x517BUL: return QStringLiteral("SMB");
    case 0xFF534D42UL: return QStringLiteral("CIFS");
    case 0xFE534D42UL: return QStringLiteral("SMB2");
    case 0x65735546UL: return QStringLiteral("FUSE");
    case 0x564C0000UL: return QStringLiteral("AFS");
    default: return std::nullopt;
    }
}

// The SQLite file must be a regular file of its own on a local file system: a link, anything
// else there, or a network file system is refused, and a missing one is made with the
// permissions the umask leaves.
Status prepareSqliteFile(const QString &path, bool create)
{
    if (const auto network = networkFileSystem(QFileInfo(path).absolutePath()))
        return Status::failure(QStringLiteral("The label register \"%1\" lies on a network file system (%2), where "
                                              "SQLite cannot keep two workstations' records apart; a register shared "
                                              "by several workstations is a PostgreSQL database")
                                   .arg(path, *network));
    struct stat info{};
    const QByteArray name = QFile::encodeName(path);
    if (lstat(name.constData(), &info) == 0) {
        if (S_ISLNK(info.st_mode))
            return Status::failure(QStringLiteral("The label register \"%1\" is a symbolic link; the register must be a "
                                                  "file of its own").arg(path));
        if (!S_ISREG(info.st_mode))
            return Status::failure(QStringLiteral("The label register \"%1\" is not a regular file").arg(path));
        return {};
    }
    if (!create)
        return Status::failure(QStringLiteral("The label register \"%1\" does not exist").arg(path));
    QFile file;
    const RenameStatus made = createNewFile(file, path, QIODevice::WriteOnly);
    if (!made && !made.taken)
        return Status::failure(QStringLiteral("The label register \"%1\" cannot be made: %2").arg(path, made.reason()));
    return made.taken ? prepareSqliteFile(path, create) : Status();
}

Status execPlain(QSqlQuery &query, const QString &sql)
{
    return query.exec(sql) ? Status() : Status::failure(queryError(query));
}

const char *driverName(RegisterEngine engine)
{
    return engine == RegisterEngine::Postgres ? "QPSQL" : "QSQLITE";
}

const char *driverPackage(RegisterEngine engine)
{
    return engine == RegisterEngine::Postgres ? "libqt5sql5-psql or libqt6sql6-psql"
                                              : "libqt5sql5-sqlite or libqt6sql6-sqlite";
}

} // namespace

Register::Impl::Impl(RegisterTarget target, RegisterOptions options, QString journalPath)
    : target(std::move(target))
    , options(options)
    , journal(std::move(journalPath))
{
}

Register::Impl::~Impl()
{
    if (connection.isEmpty())
        return;
    database().close();
    QSqlDatabase::removeDatabase(connection);
}

Applied Register::Impl::inWriteTransaction(const std::function<Applied(QSqlQuery &)> &body)
{
    QSqlDatabase db = database();
    QSqlQuery query(db);
    const Status begun = postgres() ? execPlain(query, QStringLiteral("BEGIN"))
                                    : execPlain(query, QStringLiteral("BEGIN IMMEDIATE"));
    if (!begun)
        return {begun, false, 0};
    Applied applied;
    if (postgres())
        applied.status = execBound(query, QStringLiteral("SELECT pg_advisory_xact_lock(?)"), {kWriteLockKey});
    if (applied.status.ok())
        applied = body(query);
    if (applied.status.ok()) {
        if (const Status committed = execPlain(query, QStringLiteral("COMMIT")); !committed)
            applied = {committed, false, 0};
        else
            return applied;
    }
    query.exec(QStringLiteral("ROLLBACK"));
    return applied;
}

Result<Applied> Register::Impl::record(const QJsonObject &entry, Recorded &fate)
{
    QString why = unavailable;
    if (why.isEmpty()) {
        const Applied applied = inWriteTransaction([&](QSqlQuery &query) { return applyEntry(query, entry); });
        if (applied.status.ok())
            return applied;
        if (applied.refused)
            return applied.status;
        why = QStringLiteral("the label register %1 cannot be written: %2").arg(target.describe(), applied.status.reason());
    }
    if (const Status kept = journal.append(entry); !kept)
        return Status::failure(QStringLiteral("%1, and %2").arg(why, kept.reason()));
    fate.journalledBecause = why;
    return Applied{};
}

Status Register::Impl::replayJournal()
{
    return journal.replay([this](const QList<QJsonObject> &entries) {
        QStringList notes;
        const Applied applied = inWriteTransaction([&](QSqlQuery &query) {
            notes.clear(); // of this try only
            for (const QJsonObject &entry : entries) {
                const Applied one = applyEntry(query, entry);
                // A refused entry (a finish that an earlier recovery settled otherwise) has
                // nothing left to write and is named; anything else stops the replay and keeps
                // the journal.
                if (one.refused)
                    notes << QStringLiteral("a record of the journal \"%1\" was not written: %2")
                                 .arg(journal.path(), one.status.reason());
                else if (!one.status.ok())
                    return one;
            }
            return Applied{};
        });
        if (applied.status.ok()) {
            replayed += int(entries.size());
            replayNotes += notes;
        }
        return applied.status;
    });
}

namespace {

// A connection to the target under name, not yet opened. No password is ever set: libpq takes it
// from its password or service file.
QSqlDatabase addConnection(const QString &name, const RegisterTarget &target, const RegisterOptions &options)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QLatin1String(driverName(target.engine)), name);
    if (target.engine == RegisterEngine::Sqlite) {
        db.setDatabaseName(target.sqlitePath);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(options.lockTimeoutMs));
        return db;
    }
    if (!target.host.isEmpty())
        db.setHostName(target.host);
    if (target.port > 0)
        db.setPort(target.port);
    if (!target.user.isEmpty())
        db.setUserName(target.user);
    db.setDatabaseName(target.database);
    // Bounded waits on a server or network that stops answering: the connection, and keepalives
    // with a TCP user timeout while a query waits for its answer. The URI's own values win.
    QStringList connectOptions = target.options;
    const QStringList defaults{QStringLiteral("connect_timeout=%1").arg(options.connectTimeoutSeconds),
                               QStringLiteral("keepalives=1"), QStringLiteral("keepalives_idle=10"),
                               QStringLiteral("keepalives_interval=5"), QStringLiteral("keepalives_count=3"),
                               QStringLiteral("tcp_user_timeout=30000")};
    for (const QString &option : defaults) {
        const QString key = option.section(QLatin1Char('='), 0, 0) + QLatin1Char('=');
        if (!std::any_of(connectOptions.cbegin(), connectOptions.cend(),
                         [&](const QString &given) { return given.startsWith(key); }))
            connectOptions << option;
    }
    db.setConnectOptions(connectOptions.join(QLatin1Char(';')));
    return db;
}

QString connectionError(const QSqlDatabase &db)
{
    const QString text = db.lastError().databaseText().trimmed();
    return text.isEmpty() ? db.lastError().text() : text;
}

} // namespace

Register::Impl::SchemaState Register::Impl::prepareSchema()
{
    QSqlDatabase db = database();
    const Result<int> version = storedSchemaVersion(db, target.engine);
    if (!version)
        return {version.status(), 0};
    if (version.value() > kRegisterSchemaVersion)
        return {{}, version.value()}; // checked before anything is written
    {
        QSqlQuery query(db);
        // PostgreSQL: a lock held elsewhere and a statement that runs on are both waited for only
        // so long (the statement's bound is generous: a run's labels go in one transaction).
        const Status set = postgres()
                               ? execBound(query,
                                           QStringLiteral("SELECT set_config('lock_timeout', ?, false), "
                                                          "set_config('statement_timeout', ?, false)"),
                                           {QString::number(options.lockTimeoutMs), QStringLiteral("60000")})
                               : execPlain(query, QStringLiteral("PRAGMA journal_mode=WAL"));
        if (!set)
            return {set, 0};
    }
    if (version.value() == kRegisterSchemaVersion)
        return {};
    SchemaState state;
    const Applied migrated = inWriteTransaction([&](QSqlQuery &) {
        const Result<int> now = storedSchemaVersion(db, target.engine); // another process may have been first
        if (!now)
            return Applied{now.status(), false, 0};
        if (now.value() > kRegisterSchemaVersion) {
            state.newerVersion = now.value();
            return Applied{Status::failure(QStringLiteral("newer")), true, 0};
        }
        return Applied{migrateSchema(db, target.engine, now.value()), false, 0};
    });
    if (!migrated.refused)
        state.status = migrated.status;
    return state;
}

Result<Register> Register::open(const RegisterTarget &target, const QString &workingFolder, const RegisterOptions &options)
{
    auto impl = std::make_unique<Impl>(target, options, journalPathFor(target, workingFolder));
    const QString driver = QLatin1String(driverName(target.engine));
    if (!QSqlDatabase::isDriverAvailable(driver))
        return Result<Register>::failure(QStringLiteral("The label register needs Qt SQL's %1 driver (%2), which is not "
                                                        "installed").arg(driver, QLatin1String(driverPackage(target.engine))));
    if (target.engine == RegisterEngine::Sqlite) {
        if (const Status file = prepareSqliteFile(target.sqlitePath, options.createMissingFile); !file)
            return file;
    }
    impl->connection = newConnectionName();
    QSqlDatabase db = addConnection(impl->connection, target, options);
    // A register that cannot be reached or read is opened all the same: its records go to the
    // journal.
    auto unavailable = [&](const QString &why) {
        impl->unavailable = QStringLiteral("the label register %1 cannot be used: %2").arg(target.describe(), why);
        return Register(std::move(impl));
    };
    if (!db.open())
        return unavailable(connectionError(db));
    Impl::SchemaState schema = impl->prepareSchema();
    // Two processes opening one new SQLite file meet at its first steps (the change to WAL mode),
    // where SQLite reports the file locked at once instead of waiting: try again until the lock
    // timeout has passed.
    QElapsedTimer waited;
    waited.start();
    while (target.engine == RegisterEngine::Sqlite && !schema.status
           && schema.status.reason().contains(QLatin1String("database is locked"))
           && waited.elapsed() < options.lockTimeoutMs) {
        QThread::msleep(20);
        schema = impl->prepareSchema();
    }
    if (schema.newerVersion > 0)
        return Result<Register>::failure(QStringLiteral("The label register %1 has schema version %2, newer than version "
                                                        "%3 that this program knows; it is left as it is")
                                             .arg(target.describe())
                                             .arg(schema.newerVersion)
                                             .arg(kRegisterSchemaVersion));
    if (!schema.status)
        return unavailable(schema.status.reason());
    if (const Status replayed = impl->replayJournal(); !replayed)
        return unavailable(QStringLiteral("its journal \"%1\" cannot be written into it: %2")
                               .arg(impl->journal.path(), replayed.reason()));
    return Register(std::move(impl));
}

Register::Register(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

Register::Register(Register &&other) noexcept = default;
Register &Register::operator=(Register &&other) noexcept = default;
Register::~Register() = default;

const RegisterTarget &Register::target() const
{
    return m_impl->target;
}

QString Register::unavailable() const
{
    return m_impl->unavailable;
}

QString Register::journalPath() const
{
    return m_impl->journal.path();
}

int Register::replayed() const
{
    return m_impl->replayed;
}

QStringList Register::replayNotes() const
{
    return m_impl->replayNotes;
}

Result<RunTicket> Register::beginRun(const RunRecord &run, const QList<LabelRecord> &labels)
{
    RunTicket ticket;
    ticket.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const Result<Applied> applied =
        m_impl->record(runEntry(ticket.uuid, registerNow(), thisOrigin(), run, labels), ticket);
    if (!applied)
        return applied.status();
    ticket.id = applied.value().runId;
    return ticket;
}

Result<Recorded> Register::finishRun(const RunTicket &run, RunOutcome outcome, const QString &pdfSha256,
                                     const QString &deliveredPath)
{
    Recorded fate;
    const Result<Applied> applied = m_impl->record(finishEntry(run.uuid, outcome, registerNow(), pdfSha256, deliveredPath), fate);
    if (!applied) {
        // A run that waits in the journal is finished there too.
        if (!m_impl->journal.exists() || !run.journalled())
            return applied.status();
        if (const Status kept = m_impl->journal.append(finishEntry(run.uuid, outcome, registerNow(), pdfSha256, deliveredPath)); !kept)
            return kept;
        fate.journalledBecause = run.journalledBecause;
    }
    return fate;
}

Result<Recorded> Register::recordPrintJob(const PrintJobRecord &job)
{
    Recorded fate;
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const Result<Applied> applied = m_impl->record(printJobEntry(uuid, registerNow(), job, QString()), fate);
    if (!applied)
        return applied.status();
    return fate;
}

QString recoveredSummary(const QList<RecoveredRun> &recovered)
{
    if (recovered.isEmpty())
        return {};
    const auto completed = std::count_if(recovered.begin(), recovered.end(),
                                         [](const RecoveredRun &run) { return run.outcome == RunOutcome::Delivered; });
    return QStringLiteral("interrupted runs settled in the label register: %1 completed, %2 marked failed")
        .arg(completed)
        .arg(recovered.size() - completed);
}
