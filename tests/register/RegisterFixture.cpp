/*
 * Gives each register test storage of its own and builds the records the tests put in it. For
 * PostgreSQL, SetUp reads the server's env file and skips or fails the case when it gets nothing
 * from it; urlOf then creates databases on request under a random prefix, and TearDown drops the
 * ones it noted. For SQLite the URLs name files and no server is needed. targetOf parses what
 * urlOf returns and openRegister opens that target, so one name leads to the same data through the
 * register and through an OutsideConnection.
 */
#include "RegisterFixture.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QTextStream>

#include <atomic>

#include <pwd.h>
#include <unistd.h>

namespace {

QString newConnectionName()
{
    // Qt keeps connections by name for the whole process, and adding a name again replaces the
    // earlier connection; the counter gives register-test-1, register-test-2 and so on.
    static std::atomic<int> counter{0};
    return QStringLiteral("register-test-%1").arg(++counter);
}

// The key=value lines of the private server's env file.
QHash<QString, QString> serverEnvironment()
{
    QHash<QString, QString> values;
    QFile file(QStringLiteral(ORVELA_POSTGRES_DIR "/env"));
    // An env file that cannot be opened gives an empty hash, which SetUp takes to mean that there
    // is no server.
    if (!file.open(QIODevice::ReadOnly))
        return values;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // Splits at the first '=' only, so a URL value keeps the '=' signs of its own query. Blank
        // lines and lines without a key are dropped.
        const int equals = line.indexOf('=');
        if (equals > 0)
            values.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    }
    return values;
}

QString whyNoServer()
{
    QFile unavailable(QStringLiteral(ORVELA_POSTGRES_DIR "/unavailable"));
    if (unavailable.open(QIODevice::ReadOnly))
        return QString::fromUtf8(unavailable.readAll()).trimmed();
    return QStringLiteral("the private PostgreSQL server is not running (run the tests through ctest, whose fixture "
                          "\"postgres\" starts it with " ORVELA_POSTGRES_SCRIPT ")");
}

QString withDatabase(const QString &url, const QString &database)
{
    const int start = int(qstrlen("postgresql:///"));
    return url.left(start) + database + url.mid(url.indexOf(QLatin1Char('?')));
}

} // namespace

OutsideConnection::OutsideConnection(const RegisterTarget &target)
    : m_name(newConnectionName())
{
    QSqlDatabase db = QSqlDatabase::addDatabase(
        target.engine == RegisterEngine::Postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), m_name);
    if (target.engine == RegisterEngine::Postgres) {
        db.setHostName(target.host);
        db.setPort(target.port);
        db.setUserName(target.user);
        db.setDatabaseName(target.database);
    } else {
        db.setDatabaseName(target.sqlitePath);
        // A statement waits up to 5000 ms for a lock held by another connection before it fails.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    }
    m_open = db.open();
    if (!m_open)
        m_error = db.lastError().text();
}

OutsideConnection::~OutsideConnection()
{
    // The false keeps database() from opening the connection again. The temporary handle is gone
    // before removeDatabase, which needs that no handle is left in use.
    QSqlDatabase::database(m_name, false).close();
    QSqlDatabase::removeDatabase(m_name);
}

bool OutsideConnection::exec(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(QSqlDatabase::database(m_name, false));
    // Statements without values skip prepare(), because PostgreSQL cannot prepare commands such as
    // CREATE DATABASE or LOCK TABLE.
    bool ok = values.isEmpty() ? query.exec(sql) : query.prepare(sql);
    if (ok && !values.isEmpty()) {
        for (const QVariant &value : values)
            query.addBindValue(value);
        ok = query.exec();
    }
    if (!ok)
        m_error = query.lastError().text();
    return ok;
}

QVariant OutsideConnection::value(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(QSqlDatabase::database(m_name, false));
    query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    // A failed statement and an empty result both end here; for the latter the error text is
    // empty. The invalid QVariant converts to 0 or an empty string.
    if (!query.exec() || !query.next()) {
        m_error = query.lastError().text();
        return {};
    }
    return query.value(0);
}

void RegisterTest::SetUp()
{
    ASSERT_TRUE(m_folder.isValid());
    if (!postgres())
        return;
    const QHash<QString, QString> env = serverEnvironment();
    if (env.isEmpty()) {
        // Skipping is the default; with the variable set to 1 a missing server fails the case, so
        // the PostgreSQL half cannot drop out unnoticed.
        if (qEnvironmentVariable("ORVELA_REQUIRE_POSTGRES") == QLatin1String("1"))
            FAIL() << whyNoServer().toStdString() << " (ORVELA_REQUIRE_POSTGRES=1)";
        GTEST_SKIP() << whyNoServer().toStdString();
    }
    m_adminUrl = env.value(QStringLiteral("ORVELA_TEST_POSTGRES_ADMIN_URL"));
    m_baseUrl = env.value(QStringLiteral("ORVELA_TEST_POSTGRES_URL"));
    // The random number keeps cases apart on the shared server. Its hexadecimal digits are lower
    // case, so the unquoted name in CREATE DATABASE is the same as the one in the URL.
    m_databasePrefix = QStringLiteral("orvela_t%1").arg(QRandomGenerator::global()->generate64(), 0, 16);
}

void RegisterTest::TearDown()
{
    // Also covers skipped cases, where m_adminUrl is empty and could not be parsed.
    if (m_databases.isEmpty())
        return;
    OutsideConnection admin(parseRegisterUrl(m_adminUrl, QString()).value());
    // FORCE ends sessions still connected to the database, which would otherwise block the drop.
    for (const QString &database : m_databases)
        admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(database));
}

QString RegisterTest::urlOf(const QString &name)
{
    if (!postgres())
        return name.isEmpty() ? QString() : QStringLiteral("sqlite:%1.sqlite").arg(name);
    const QString database = name.isEmpty() ? m_databasePrefix : m_databasePrefix + QLatin1Char('_') + name;
    // Only the first request creates the database. Later calls with the same name must find the
    // same data, as the tests that reopen a register rely on it.
    if (!m_databases.contains(database)) {
        OutsideConnection admin(parseRegisterUrl(m_adminUrl, QString()).value());
        EXPECT_TRUE(admin.exec(QStringLiteral("CREATE DATABASE %1").arg(database))) << admin.error().toStdString();
        m_databases << database;
    }
    return withDatabase(m_baseUrl, database);
}

RegisterTarget RegisterTest::targetOf(const QString &name)
{
    const Result<RegisterTarget> target = parseRegisterUrl(urlOf(name), folder());
    // EXPECT is used because ASSERT cannot return from a function with a result; a default target
    // stands in on failure.
    EXPECT_TRUE(target.ok()) << target.reason().toStdString();
    return target.ok() ? target.value() : RegisterTarget();
}

Result<Register> RegisterTest::openRegister(const QString &name, int lockTimeoutMs)
{
    return Register::open(targetOf(name), folder(), RegisterOptions{lockTimeoutMs});
}

QList<LabelRecord> labelsWith(const QStringList &sampleIds)
{
    QList<LabelRecord> labels;
    int page = 0;
    for (const QString &id : sampleIds) {
        LabelRecord label;
        label.page = ++page;
        // Page 2 gets row 3, which the test of outside edits looks for in the message.
        label.sheetRow = page + 1;
        for (const LabelFieldRule &rule : kLabelFields)
            label.values[rule.field] = QString::fromLatin1(rule.defaultValue);
        label.values[LabelField::CellSampleId] = id;
        label.values[LabelField::BotSampleId] = id;
        label.values[LabelField::UserInfo] = QStringLiteral("Plate %1").arg(page);
        label.cellString = id + QStringLiteral(" 001 A");
        label.bottleString = id + QStringLiteral(" Y");
        label.userInfoString = label.values[LabelField::UserInfo];
        // The page in hexadecimal, padded to 16 digits, so that each page differs: page 10 gives
        // 000000000000000a.
        label.pixelHash = QStringLiteral("%1").arg(page, 16, 16, QLatin1Char('0'));
        labels << label;
    }
    return labels;
}

RunRecord runFor(const QString &pdfPath, int pages, const QString &pdfSha256)
{
    RunRecord run;
    run.mode = QStringLiteral("batch");
    run.workbookPath = QStringLiteral("/data/plates.xlsx");
    run.workbookSha256 = QString(64, QLatin1Char('b'));
    run.pdfPath = pdfPath;
    run.pdfSha256 = pdfSha256;
    run.pageCount = pages;
    run.backgroundSha256 = QString(64, QLatin1Char('c'));
    return run;
}

RunTicket recordRun(Register &reg, const RunRecord &run, const QList<LabelRecord> &labels, RunOutcome outcome)
{
    const Result<RunTicket> ticket = reg.beginRun(run, labels);
    EXPECT_TRUE(ticket.ok()) << ticket.reason().toStdString();
    // Without a ticket there is nothing to finish; the caller gets an empty one and the case is
    // already marked as failed.
    if (!ticket.ok())
        return {};
    EXPECT_FALSE(ticket.value().journalled()) << ticket.value().journalledBecause.toStdString();
    const Result<Recorded> finished = reg.finishRun(ticket.value(), outcome, run.pdfSha256);
    EXPECT_TRUE(finished.ok()) << finished.reason().toStdString();
    EXPECT_FALSE(finished.ok() && finished.value().journalled());
    return ticket.value();
}

ThisMachine thisMachine()
{
    ThisMachine machine;
    machine.workstation = QSysInfo::machineHostName();
    const passwd *entry = getpwuid(geteuid());
    // An account without a passwd entry is named by its number.
    machine.user = entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(geteuid());
    EXPECT_FALSE(machine.workstation.isEmpty());
    EXPECT_FALSE(machine.user.isEmpty());
    return machine;
}
