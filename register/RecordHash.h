#pragma once

#include "RegisterRecords.h"
#include "core/Result.h"

#include <QByteArray>
#include <QString>

// The hashes of the register's chain. Each record is serialised canonically (every field as its
// UTF-8 byte count, ':', its bytes and ';', in a fixed order behind a tag naming the kind), so no
// two different records share a serialisation, and hashed with SHA-256 (lower-case hex).

// A run's fields as the chain covers them (everything written when the run begins).
struct ChainedRun {
    qint64 id = 0;
    QString uuid;
    QString started;
    QString workstation;
    QString osUser;
    QString programVersion;
    RunRecord run;
    QString labelsDigest;
    QString previousSha256;
};

QString labelSha256(const LabelRecord &label);
// Over the labels' hashes in page order.
QString labelsDigest(const QList<QString> &labelHashesInPageOrder);
QString runRecordSha256(const ChainedRun &run);

// SHA-256 of a file's bytes (lower-case hex), read in pieces.
Result<QString> fileSha256(const QString &path);
