#include "RecordHash.h"

#include <QCryptographicHash>
#include <QFile>

#include <xxhash.h>

namespace {

class Canonical {
public:
    explicit Canonical(const char *tag) { add(QString::fromLatin1(tag)); }
    Canonical &add(const QString &text)
    {
        const QByteArray bytes = text.toUtf8();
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
        break;
    }
    return QStringLiteral("failed");
}

QString labelSha256(const LabelRecord &label)
{
    Canonical canonical("label-1");
    canonical.add(label.page).add(label.sheetRow);
    for (const LabelFieldRule &rule : kLabelFields)
        canonical.add(label.values[rule.field]);
    canonical.add(label.cellString).add(label.bottleString).add(label.userInfoString).add(label.pixelHash);
    return canonical.sha256();
}

QString labelsDigest(const QList<QString> &labelHashesInPageOrder)
{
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

QString pagePixelHash(const QImage &page)
{
    XXH3_state_t *state = XXH3_createState();
    XXH3_64bits_reset(state);
    const quint32 size[2] = {quint32(page.width()), quint32(page.height())};
    XXH3_64bits_update(state, size, sizeof size);
    const qsizetype lineBytes = (qsizetype(page.width()) * page.depth() + 7) / 8;
    for (int y = 0; y < page.height(); ++y)
        XXH3_64bits_update(state, page.constScanLine(y), size_t(lineBytes));
    const XXH64_hash_t hash = XXH3_64bits_digest(state);
    XXH3_freeState(state);
    return QStringLiteral("%1").arg(quint64(hash), 16, 16, QLatin1Char('0'));
}

Result<QString> fileSha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Result<QString>::failure(QStringLiteral("\"%1\" cannot be read: %2").arg(path, file.errorString()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return Result<QString>::failure(QStringLiteral("\"%1\" cannot be read: %2").arg(path, file.errorString()));
    return QString::fromLatin1(hash.result().toHex());
}
