/*
 * Records a PDF in two steps around its delivery: beforeDelivery hashes the files and begins a
 * run, afterDelivery finishes it with the outcome. The ticket in m_run joins the two; without one
 * the second step does nothing. The register is opened on first need and then kept, and so is the
 * reason when it cannot be opened. Problems are told on standard error and not returned to the
 * caller.
 */
#include "RunRecording.h"

#include "register/RecordHash.h"

#include <QDir>
#include <QFileInfo>

#include <cstdio>

RegisterRecorder::RegisterRecorder(RegisterChoice choice)
    : m_choice(std::move(choice))
{
}

// Tries once: m_refused also marks a failed attempt, so later calls return at once and each PDF
// reports the same reason. The working folder must be current by now.
void RegisterRecorder::open()
{
    if (m_register || !m_refused.isEmpty())
        return;
    const Result<RegisterTarget> target = chosenRegister(m_choice);
    if (!target) {
        m_refused = target.reason();
        return;
    }
    Result<Register> opened = Register::open(target.value(), QDir::currentPath());
    if (!opened) {
        m_refused = opened.reason();
        return;
    }
    m_register = std::move(opened).value();
    for (const QString &note : m_register->replayNotes())
        std::fprintf(stderr, "orvela-cli: %s\n", qUtf8Printable(note));
}

void RegisterRecorder::settleInterrupted()
{
    const Result<RegisterTarget> target = chosenRegister(m_choice);
    if (target && target.value().engine == RegisterEngine::Sqlite && !QFileInfo::exists(target.value().sqlitePath))
        return; // no register yet, so no run of it to settle; the run makes it when it records
    open();
    if (!m_register)
        return; // said when the run records
    const Result<QList<RecoveredRun>> recovered = m_register->recoverInterrupted();
    QString line = recovered ? recoveredSummary(recovered.value())
                             : QStringLiteral("interrupted runs cannot be settled in the label register now: ") + recovered.reason();
    // An empty summary means there is nothing to tell.
    if (!line.isEmpty())
        std::fprintf(stderr, "orvela-cli: %s\n", qUtf8Printable(line));
}

// Names the journal only when the record is in it and a register is open, since the path comes
// from the register.
void RegisterRecorder::notRecorded(const QString &why, bool journalled)
{
    QString line = QStringLiteral("orvela-cli: the labels of this PDF were not recorded in the label register: ") + why;
    if (journalled && m_register)
        line += QStringLiteral("; they are kept in the journal \"%1\" until the register can take them")
                    .arg(QDir::toNativeSeparators(m_register->journalPath()));
    std::fprintf(stderr, "%s\n", qUtf8Printable(line));
    std::fflush(stderr);
}

void RegisterRecorder::beforeDelivery(const PdfToDeliver &pdf)
{
    // Drops a ticket left by an earlier PDF; otherwise an early return below would let
    // afterDelivery finish the wrong run.
    m_run.reset();
    open();
    if (!m_register) {
        notRecorded(m_refused, false);
        return;
    }
    // Without the PDF's hash no run is begun. The hashes of the workbook and the background are
    // less strict: one that cannot be had is left empty.
    const Result<QString> pdfHash = fileSha256(pdf.workingPath);
    if (!pdfHash) {
        notRecorded(pdfHash.reason(), false);
        return;
    }
    m_pdfSha256 = pdfHash.value();
    RunRecord run;
    run.mode = pdf.mode;
    run.workbookPath = pdf.workbookPath;
    if (!pdf.workbookPath.isEmpty()) {
        const Result<QString> workbookHash = fileSha256(pdf.workbookPath);
        run.workbookSha256 = workbookHash ? workbookHash.value() : QString();
    }
    run.pdfPath = pdf.destination;
    m_pdfPath = pdf.destination;
    run.pdfSha256 = m_pdfSha256;
    run.pageCount = pdf.pageCount;
    const Result<QString> background = fileSha256(QDir::current().absoluteFilePath(QStringLiteral("background.png")));
    run.backgroundSha256 = background ? background.value() : QString();
    QList<LabelRecord> labels;
    for (const DeliveredLabel &delivered : pdf.labels)
        labels << LabelRecord{delivered.page,         delivered.sheetRow,       delivered.values,
                              delivered.cellString,   delivered.bottleString,   delivered.userInfoString,
                              delivered.pixelHash};
    const Result<RunTicket> ticket = m_register->beginRun(run, labels);
    if (!ticket) {
        notRecorded(ticket.reason(), false);
        return;
    }
    // A journalled run has a ticket too, so afterDelivery still finishes it.
    m_run = ticket.value();
    if (ticket.value().journalled())
        notRecorded(ticket.value().journalledBecause, true);
}

void RegisterRecorder::afterDelivery(bool delivered, const QString &deliveredPath)
{
    if (!m_register || !m_run)
        return;
    // The PDF as it now lies, which may be a numbered name when its own was taken meanwhile.
    QString sha256 = m_pdfSha256;
    // A delivered file is hashed again where it lies; if that fails, the hash is left empty
    // instead of repeating the earlier one. A failed delivery keeps the working file's hash.
    if (delivered) {
        const Result<QString> there = fileSha256(deliveredPath);
        sha256 = there ? there.value() : QString();
    }
    // Set only when the name changed: planned a.pdf, delivered as b.pdf gives b.pdf.
    const QString movedTo = delivered && deliveredPath != m_pdfPath ? deliveredPath : QString();
    const Result<Recorded> finished =
        m_register->finishRun(*m_run, delivered ? RunOutcome::Delivered : RunOutcome::Failed, sha256, movedTo);
    if (!finished)
        notRecorded(finished.reason(), false);
    else if (finished.value().journalled() && !m_run->journalled())
        notRecorded(finished.value().journalledBecause, true); // said once per run
    m_run.reset();
}
