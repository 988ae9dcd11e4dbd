#pragma once

#include "RegisterRecords.h"
#include "RegisterTarget.h"
#include "core/Result.h"

#include <QString>
#include <QStringList>

#include <memory>

struct RegisterOptions {
    // How long a write waits for another writer (SQLite's busy timeout, PostgreSQL's
    // lock_timeout) before the register counts as locked and the records go to the journal.
    int lockTimeoutMs = 5000;
    // Whether a missing SQLite file is made (a run's records) or refused (a command that only
    // reads the register: a mistyped path must not pass for an empty register).
    bool createMissingFile = true;
    // How long the opening waits for a PostgreSQL server to answer (libpq's connect_timeout),
    // unless the URL gives its own; a register that does not answer then counts as unreachable.
    int connectTimeoutSeconds = 10;
};

// The label register: which labels were delivered, when, by whom, where, from which workbook, in
// which PDF, and where they were printed. Records are only added: a run is written 'delivering'
// with all its labels in one transaction, and its outcome moves once to 'delivered' or 'failed'.
// Each run's record_sha256 covers its fields, the digest of its labels and the record_sha256 of
// the run before it, so verify() finds an edit made from outside.
//
// Every value reaches the database as a bound parameter. A write that the register cannot take
// (locked past the timeout, read-only, full, unreachable, damaged) goes to the journal beside it
// (RegisterJournal), which the next open() writes into the register, each record once.
//
// One object belongs to the thread that opened it (Qt SQL's rule for its connections).
class Register {
public:
    // Opens the register, making its tables when it has none and bringing older ones up to date,
    // then writes what the journal holds into it. Refused, with a line naming it, when the file
    // is a link or not a regular file, the register's schema is newer than this program knows
    // (it is then left as it is), or the engine's Qt SQL driver is missing. A register that
    // cannot be reached or read opens as unavailable(): its records then go to the journal.
    // workingFolder holds the journal of a PostgreSQL register.
    static Result<Register> open(const RegisterTarget &target, const QString &workingFolder,
                                 const RegisterOptions &options = {});

    Register(Register &&other) noexcept;
    Register &operator=(Register &&other) noexcept;
    ~Register();

    const RegisterTarget &target() const;
    // Why the register cannot be used now; empty when it can.
    QString unavailable() const;
    QString journalPath() const;
    // Records the opening wrote from the journal into the register.
    int replayed() const;
    // The journal's records that the opening found contradicted by the register (a finish of a
    // run that a recovery settled otherwise meanwhile), each named in a line; they are dropped
    // with the journal.
    QStringList replayNotes() const;

    // Writes the run as 'delivering', with its labels, in one transaction.
    Result<RunTicket> beginRun(const RunRecord &run, const QList<LabelRecord> &labels);
    // Moves the run's outcome from 'delivering' to outcome, once. A delivered run's PDF must be
    // the one it began with (pdfSha256); deliveredPath is where it lies now, when that is not the
    // path the run began with (a name taken meanwhile: "name-2.pdf").
    Result<Recorded> finishRun(const RunTicket &run, RunOutcome outcome, const QString &pdfSha256,
                               const QString &deliveredPath = QString());
    Result<Recorded> recordPrintJob(const PrintJobRecord &job);
    // The latest run not failed whose PDF has that SHA-256; 0 when the register knows none.
    Result<qint64> runOfPdf(const QString &pdfSha256);

    // For each label of a run that was not failed carrying one of sampleIds (as cell or
    // bottle/vial sample ID): the ID, run, when, who, where, PDF and page; oldest first.
    Result<QList<IssuedLabel>> issuedBefore(const QStringList &sampleIds);
    // The labels whose runs match query, oldest first, with the print jobs of their PDFs.
    Result<QList<HistoryRow>> history(const HistoryQuery &query);
    // Walks the chain in id order: each label's hash, each run's labels digest, record hash and
    // link to the run before it. The first break names its run and what differs.
    Result<VerifyReport> verify();
    // Runs of this workstation left 'delivering' (a run killed between writing and delivering
    // its PDF): 'delivered' when the PDF at pdf_path, or under one of its numbered names
    // ("name-2.pdf", ...), exists with the recorded SHA-256, else 'failed'. Call it holding the working folder, so no live run of it is taken for dead.
    Result<QList<RecoveredRun>> recoverInterrupted();

    struct Impl;

private:
    explicit Register(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// The line that says what recoverInterrupted() settled: "interrupted runs settled in the label
// register: 1 completed, 2 marked failed"; empty when it settled none.
QString recoveredSummary(const QList<RecoveredRun> &recovered);
