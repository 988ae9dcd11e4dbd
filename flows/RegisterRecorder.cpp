/*
 * Records the labels of a PDF in the label register around its delivery, and print jobs on their
 * own. beforeDelivery opens the register if needed, hashes the files and begins a run;
 * afterDelivery finishes that run as delivered or failed, with m_run carrying the ticket from one
 * to the other. An opened register is kept for later calls, and so is the reason when it could not
 * be opened. Failures go out as lines through m_say and are not returned to the caller.
 */
#include "RegisterRecorder.h"

#include "bin/IniSection.h"
#include "register/RecordHash.h"
#include "core/WorkingFiles.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kSettingsFile = QStringLiteral("Orvela_Tessaroon.ini");
// notRecorded compares its text with this one to choose between plural and singular, so callers
// reporting labels must pass this constant.
const QString kLabels = QStringLiteral("the labels of this PDF were");

QString folderOf(const RegisterChoice &choice)
{
    return choice.workingFolder.isEmpty() ? QDir::currentPath() : choice.workingFolder;
}

} // namespace

Result<RegisterTarget> chosenRegister(const RegisterChoice &choice)
{
    const QDir folder(folderOf(choice));
    QString settings;
    // The settings are read only when neither the option nor the environment names a register, so
    // an unreadable file does not matter when one of them does.
    if (choice.option.isEmpty() && choice.environment.isEmpty()) {
        const std::optional<QByteArray> file = settingsFileBytes(folder.filePath(kSettingsFile));
        if (!file)
            return Result<RegisterTarget>::failure(QStringLiteral("the settings file \"%1\" cannot be read for the "
                                                                  "register's URL")
                                                       .arg(folder.absoluteFilePath(kSettingsFile)));
        settings = iniSectionValue(*file, QLatin1String(kRegisterSettingsSection), QLatin1String(kRegisterSettingsKey))
                       .value_or(QString());
    }
    return parseRegisterUrl(chooseRegisterUrl(choice.option, choice.environment, settings), folder.absolutePath());
}

RegisterRecorder::RegisterRecorder(RegisterChoice choice, RecorderSay say, RegisterOptions options)
    : m_choice(std::move(choice))
    , m_say(std::move(say))
    , m_options(options)
{
}

void RegisterRecorder::open()
{
    // A refusal is remembered and not retried, so a setting changed later has no effect on a
    // recorder that has already opened its register or been refused.
    if (m_register || !m_refused.isEmpty())
        return;
    const Result<RegisterTarget> target = chosenRegister(m_choice);
    if (!target) {
        m_refused = target.reason();
        return;
    }
    Result<Register> opened = Register::open(target.value(), folderOf(m_choice), m_options);
    if (!opened) {
        m_refused = opened.reason();
        return;
    }
    m_register = std::move(opened).value();
    for (const QString &note : m_register->replayNotes())
        m_say(note, true);
}

bool RegisterRecorder::mayHoldInterrupted() const
{
    const Result<RegisterTarget> target = chosenRegister(m_choice);
    if (!target)
        return false; // said when a run records
    // An engine other than SQLite has no file to look for, so the answer is yes without
    // connecting.
    return target.value().engine != RegisterEngine::Sqlite || QFileInfo::exists(target.value().sqlitePath);
}

void RegisterRecorder::settleInterrupted()
{
    const Result<RegisterTarget> target = chosenRegister(m_choice);
    // A target that could not be chosen passes this test; open() then meets the same failure and
    // keeps the reason in m_refused.
    if (target && target.value().engine == RegisterEngine::Sqlite && !QFileInfo::exists(target.value().sqlitePath))
        return; // no register yet, so no run of it to settle; the run makes it when it records
    open();
    if (!m_register)
        return; // said when the run records
    const Result<QList<RecoveredRun>> recovered = m_register->recoverInterrupted();
    QString line = recovered ? recoveredSummary(recovered.value())
                             : QStringLiteral("interrupted runs cannot be settled in the label register now: ") + recovered.reason();
    if (!line.isEmpty())
        m_say(line, !recovered);
}

// Pass journalled as true only when the register reported the record as journalled, since the line
// then promises that it is kept there.
void RegisterRecorder::notRecorded(const QString &what, const QString &why, bool journalled)
{
    QString line = what + QStringLiteral(" not recorded in the label register: ") + why;
    if (journalled && m_register)
        line += QStringLiteral("; %1 kept in the journal \"%2\" until the register can take %3")
                    .arg(what == kLabels ? QStringLiteral("they are") : QStringLiteral("it is"),
                         QDir::toNativeSeparators(m_register->journalPath()),
                         what == kLabels ? QStringLiteral("them") : QStringLiteral("it"));
    m_say(line, true);
}

void RegisterRecorder::beforeDelivery(const PdfToDeliver &pdf)
{
    // Drops a run whose afterDelivery never came; otherwise an early return below would let the
    // next afterDelivery finish that older run.
    m_run.reset();
    open();
    if (!m_register) {
        notRecorded(kLabels, m_refused, false);
        return;
    }
    // Taken while the PDF still lies at workingPath. Without this hash no run is begun, whereas a
    // missing workbook or background hash only leaves a gap in the record.
    const Result<QString> pdfHash = fileSha256(pdf.workingPath);
    if (!pdfHash) {
        notRecorded(kLabels, pdfHash.reason(), false);
        return;
    }
    m_pdfSha256 = pdfHash.value();
    RunRecord run;
    run.mode = pdf.mode;
    run.workbookPath = pdf.workbookPath;
    // A file whose hash cannot be taken leaves its hash empty in the record, and a line says so.
    const auto hashOf = [this](const QString &path) {
        const Result<QString> hash = fileSha256(path);
        if (hash)
            return hash.value();
        m_say(QStringLiteral("the run is recorded in the label register without the SHA-256 of \"%1\": %2")
                  .arg(QDir::toNativeSeparators(path), hash.reason()),
              false);
        return QString();
    };
    if (!pdf.workbookPath.isEmpty())
        run.workbookSha256 = hashOf(pdf.workbookPath);
    run.pdfPath = pdf.destination;
    // Kept so that afterDelivery can tell whether the PDF ended up under another path.
    m_pdfPath = pdf.destination;
    run.pdfSha256 = m_pdfSha256;
    run.pageCount = pdf.pageCount;
    run.backgroundSha256 = hashOf(QDir(folderOf(m_choice)).absoluteFilePath(WorkingFiles::sheetTemplate()));
    QList<LabelRecord> labels;
    for (const DeliveredLabel &delivered : pdf.labels)
        labels << LabelRecord{delivered.page,         delivered.sheetRow,       delivered.values,
                              delivered.cellString,   delivered.bottleString,   delivered.userInfoString,
                              delivered.pixelHash};
    const Result<RunTicket> ticket = m_register->beginRun(run, labels);
    if (!ticket) {
        notRecorded(kLabels, ticket.reason(), false);
        return;
    }
    // Set for a journalled run too, so that afterDelivery still passes its outcome to finishRun.
    m_run = ticket.value();
    if (ticket.value().journalled())
        notRecorded(kLabels, ticket.value().journalledBecause, true);
}

void RegisterRecorder::afterDelivery(bool delivered, const QString &deliveredPath)
{
    // m_run is empty when beforeDelivery could not begin a run, and the reason has been said
    // there.
    if (!m_register || !m_run)
        return;
    // The PDF as it now lies, which may be a numbered name when its own was taken meanwhile.
    QString sha256 = m_pdfSha256;
    // A delivered PDF is hashed again where it now lies. If that fails the hash is left empty
    // rather than assumed unchanged; a failed delivery keeps the hash of the working file.
    if (delivered) {
        const Result<QString> there = fileSha256(deliveredPath);
        sha256 = there ? there.value() : QString();
    }
    // Filled only when the path differs from the planned one: plates.pdf delivered as plates-2.pdf
    // gives the path of plates-2.pdf, while a delivery as planned or a failed one gives an empty
    // string.
    const QString movedTo = delivered && deliveredPath != m_pdfPath ? deliveredPath : QString();
    const Result<Recorded> finished =
        m_register->finishRun(*m_run, delivered ? RunOutcome::Delivered : RunOutcome::Failed, sha256, movedTo);
    if (!finished)
        notRecorded(kLabels, finished.reason(), false);
    else if (finished.value().journalled() && !m_run->journalled())
        notRecorded(kLabels, finished.value().journalledBecause, true); // said once per run
    m_run.reset();
}

void RegisterRecorder::recordPrintJob(PrintJobRecord job, const QString &pdfPath)
{
    const QString what = QStringLiteral("the print job was");
    open();
    if (!m_register) {
        notRecorded(what, m_refused, false);
        return;
    }
    // With a path, the file's own hash replaces the one in job; with an empty path the caller's
    // hash is used as it is.
    if (!pdfPath.isEmpty()) {
        const Result<QString> pdfHash = fileSha256(pdfPath);
        if (!pdfHash) {
            notRecorded(what, pdfHash.reason(), false);
            return;
        }
        job.pdfSha256 = pdfHash.value();
    }
    // Links the job to the run that made the PDF. A failed lookup gives runId 0 and the job is
    // still recorded; with no hash or an unavailable register, runId stays as the caller set it.
    if (!job.pdfSha256.isEmpty() && m_register->unavailable().isEmpty()) {
        const Result<qint64> run = m_register->runOfPdf(job.pdfSha256);
        job.runId = run ? run.value() : 0;
    }
    const Result<Recorded> recorded = m_register->recordPrintJob(job);
    if (!recorded)
        notRecorded(what, recorded.reason(), false);
    else if (recorded.value().journalled())
        notRecorded(what, recorded.value().journalledBecause, true);
}
