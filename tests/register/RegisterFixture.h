#pragma once

// The register tests' fixture: each case runs on an SQLite file in a scratch working folder and on
// a database of its own in the private PostgreSQL server of the test run
// (tools/postgres-test-server.sh, the CTest fixture "postgres").

#include "register/Register.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>

#include <gtest/gtest.h>

#include <optional>

enum class Engine { Sqlite, Postgres };

inline void PrintTo(Engine engine, std::ostream *out)
{
    *out << (engine == Engine::Sqlite ? "SQLite" : "PostgreSQL");
}

inline std::string engineName(const ::testing::TestParamInfo<Engine> &info)
{
    return info.param == Engine::Sqlite ? "Sqlite" : "Postgres";
}

// A plain connection to a register's database, as someone editing it from outside would open one.
// Who and where this process is, taken here on its own rather than from the register's code,
// so that a record naming nobody cannot pass.
struct ThisMachine {
    QString workstation;
    QString user;
};
ThisMachine thisMachine();

class OutsideConnection {
public:
    explicit OutsideConnection(const RegisterTarget &target);
    ~OutsideConnection();
    OutsideConnection(const OutsideConnection &) = delete;
    OutsideConnection &operator=(const OutsideConnection &) = delete;
    bool open() const { return m_open; }
    QString error() const { return m_error; }
    // Runs a statement (values bound); false with error() on failure.
    bool exec(const QString &sql, const QVariantList &values = {});
    // The first column of the first row of a query; invalid when there is none.
    QVariant value(const QString &sql, const QVariantList &values = {});

private:
    QString m_name;
    bool m_open = false;
    QString m_error;
};

class RegisterTest : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override;
    void TearDown() override;

    // A register of its own for the case: "" the working folder's labels.sqlite (SQLite) or the
    // case's database (PostgreSQL); another name a further file or database.
    QString urlOf(const QString &name = QString());
    RegisterTarget targetOf(const QString &name = QString());
    Result<Register> openRegister(const QString &name = QString(), int lockTimeoutMs = 5000);

    QString folder() const { return m_folder.path(); }
    bool postgres() const { return GetParam() == Engine::Postgres; }

private:
    QTemporaryDir m_folder;
    QString m_adminUrl;
    QString m_baseUrl;
    QString m_databasePrefix;
    QStringList m_databases;
};

// Labels for a run: one a page, the cell and bottle sample IDs given, the other values fixed.
QList<LabelRecord> labelsWith(const QStringList &sampleIds);
RunRecord runFor(const QString &pdfPath, int pages, const QString &pdfSha256 = QString(64, QLatin1Char('e')));

// Begins and finishes a run in the register itself (not the journal); the ticket.
RunTicket recordRun(Register &reg, const RunRecord &run, const QList<LabelRecord> &labels,
                    RunOutcome outcome = RunOutcome::Delivered);
