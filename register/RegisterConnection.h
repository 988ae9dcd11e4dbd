#pragma once

#include "Register.h"
#include "RegisterEntries.h"
#include "RegisterJournal.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <functional>

// The inside of a Register: its connection, its journal, and the write transaction both share.
struct Register::Impl {
    Impl(RegisterTarget target, RegisterOptions options, QString journalPath);
    ~Impl();
    Impl(const Impl &) = delete;
    Impl &operator=(const Impl &) = delete;

    QSqlDatabase database() const { return QSqlDatabase::database(connection, false); }
    bool postgres() const { return target.engine == RegisterEngine::Postgres; }

    // Runs body inside one write transaction, which holds the register's write lock (BEGIN
    // IMMEDIATE on SQLite, the register's advisory lock on PostgreSQL) from its start, so the
    // run read last is still the last when the next one is written. Rolled back on any failure.
    Applied inWriteTransaction(const std::function<Applied(QSqlQuery &query)> &body);

    // Writes the entry into the register, or, when the register cannot take it, into the
    // journal. Failed when the entry is refused, or neither can take it.
    Result<Applied> record(const QJsonObject &entry, Recorded &fate);

    // Writes the journal's entries into the register in one transaction.
    Status replayJournal();

    // Checks the schema version (only reading), then sets the session up (WAL, lock timeout) and
    // brings the tables up to date. newerVersion > 0: the register's schema is newer than this
    // program knows, and nothing was written.
    struct SchemaState {
        Status status;
        int newerVersion = 0;
    };
    SchemaState prepareSchema();

    RegisterTarget target;
    RegisterOptions options;
    QString connection;
    RegisterJournal journal;
    QString unavailable;
    int replayed = 0;
    QStringList replayNotes;
};
