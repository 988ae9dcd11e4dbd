/*
 * Hashes flow upwards here: a label's fields give its hash, the label hashes in page order give
 * one digest, and that digest enters the run's hash beside the previous run's hash.
 * runRecordSha256 takes both as given, so the caller fills them in first. fileSha256 stands apart
 * and hashes raw bytes without tag or lengths.
 */
#include "RecordHash.h"

#include <QCryptographicHash>
#include <QFile>

namespace {

class Canonical {
public:
    explicit Canonical(const char *tag) { add(QString::fromLatin1(tag)); }
    Canonical &add(const QString &text)
    {
        const QByteArray bytes = text.toUtf8();
        // The size counts UTF-8 bytes, not characters: "é" becomes "2:é;" and an empty text "0:;",
        // so neighbouring fields cannot run together.
        m_bytes += QByteArray::number(bytes.size()) + ':' + bytes + ';';
        return *this;
    }
    Canonical &add(qint64 number) { return add(QString::number(number)); }
    QString sha256() const
    {
        return QString::fromLatin1(QCryptographicHash::hash(m_bytes, QCryptographicHash::Sha256).toHex());
    }

private:
    QByteArray m_bytes;
};

} // namespace

QString outcomeName(RunOutcome outcome)
{
    switch (outcome) {
    case RunOutcome::Delivering:
        return QStringLiteral("delivering");
    case RunOutcome::Delivered:
        return QStringLiteral("delivered");
    case RunOutcome::Failed:
        // Leaves the switch for the shared return, so a value outside the enumeration also reads
        // "failed".
        break;
    }
    return QStringLiteral("failed");
}

QString labelSha256(const LabelRecord &label)
{
    Canonical canonical("label-1");
    canonical.add(label.page).add(label.sheetRow);
    // The order of kLabelFields is part of the hash: reordering it changes the hash of an
    // unchanged label.
    for (const LabelFieldRule &rule : kLabelFields)
        canonical.add(label.values[rule.field]);
    canonical.add(label.cellString).add(label.bottleString).add(label.userInfoString).add(label.pixelHash);
    return canonical.sha256();
}

QString labelsDigest(const QList<QString> &labelHashesInPageOrder)
{
    // With no labels the digest covers "8:labels-1;" alone.
    Canonical canonical("labels-1");
    for (const QString &hash : labelHashesInPageOrder)
        canonical.add(hash);
    return canonical.sha256();
}

QString runRecordSha256(const ChainedRun &run)
{
    Canonical canonical("run-1");
    canonical.add(run.id).add(run.uuid).add(run.started).add(run.run.mode).add(run.workstation).add(run.osUser);
    canonical.add(run.programVersion).add(run.run.workbookPath).add(run.run.workbookSha256).add(run.run.pdfPath);
    canonical.add(run.run.pdfSha256).add(run.run.pageCount).add(run.run.backgroundSha256);
    canonical.add(run.labelsDigest).add(run.previousSha256);
    return canonical.sha256();
}

Result<QString> fileSha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Result<QString>::failure(QStringLiteral("\"%1\" cannot be read: %2").arg(path, file.errorString()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A read error partway ends in a failure, never in the hash of a partial file.
    if (!hash.addData(&file))
        return Result<QString>::failure(QStringLiteral("\"%1\" cannot be read: %2").arg(path, file.errorString()));
    return QString::fromLatin1(hash.result().toHex());
}
