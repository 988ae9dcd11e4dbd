#pragma once

#include "RegisterRecords.h"
#include "core/Result.h"

#include <QJsonObject>
#include <QList>
#include <QString>

class QSqlQuery;

// The register's records in the one form both its paths share: a JSON object, which a write puts
// into the database at once or, when the database cannot take it, into the journal for later.

// Where and by whom a record is made: the host name, the system user, the program's version.
struct RecordOrigin {
    QString workstation;
    QString osUser;
    QString programVersion;
};
RecordOrigin thisOrigin();

// Now, in UTC, as the register stores times: "2026-12-18T10:17:41.123Z".
QString registerNow();

QJsonObject runEntry(const QString &uuid, const QString &started, const RecordOrigin &origin, const RunRecord &run,
                     const QList<LabelRecord> &labels);
// deliveredPath: where a delivered run's PDF lies now; empty when it is the run's pdf_path or unknown.
QJsonObject finishEntry(const QString &runUuid, RunOutcome outcome, const QString &time, const QString &pdfSha256,
                        const QString &deliveredPath = QString());
QJsonObject printJobEntry(const QString &uuid, const QString &time, const PrintJobRecord &job, const QString &runUuid);

// What writing an entry did: failed with the database's words, or refused (the entry contradicts
// the register: a run finished twice, a delivered PDF other than the recorded one), which no
// retry mends. runId: the run written or finished.
struct Applied {
    Status status;
    bool refused = false;
    qint64 runId = 0;
};

// Writes the entry inside the caller's write transaction. A run or print job whose uuid the
// register already holds is skipped (a journal replayed twice writes nothing twice); so is a
// finish of a run whose outcome already moved to that same outcome.
Applied applyEntry(QSqlQuery &query, const QJsonObject &entry);

// The labels of a run entry, as records.
QList<LabelRecord> entryLabels(const QJsonObject &runEntry);
