#include "flows/BatchPass.h"

#include "core/Master.h"
#include "data/barcodeData.h"
#include "flows/DeliveredPdf.h"
#include "flows/Delivery.h"
#include "flows/DeliveryRecorder.h"
#include "flows/IssuedIds.h"
#include "flows/PassSchedule.h"
#include "flows/RowSheet.h"
#include "flows/WorkingFolderHold.h"
#include "flows/WorkingPdf.h"
#include "output/PdfPageCount.h"
#include "render/ImageHandler.h"
#include "render/TempFolder.h"

#include <QDir>
#include <QFileInfo>

#include <exception>

QString batchPdfName(const QString &workbookPath)
{
    const QString name = QFileInfo(workbookPath).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return (dot > 0 ? name.left(dot) : name) + QStringLiteral(".pdf");
}

QVector<LabelSheet> labelSheets(const BarcodeData &record)
{
    QVector<LabelSheet> sheets;
    sheets.reserve(record.img_count);
    for (int row = 0; row < record.img_count; ++row)
        sheets.append(labelSheet(record.labelRow(row)));
    return sheets;
}

namespace {

// Whether the pass's PDF would stand where the workbook is (a workbook named "plates.pdf"), in
// the working folder where it is made first or beside the workbook where it is delivered.
bool replacesWorkbook(const QString &workbook, const BatchTarget &target)
{
    return isSameFile(target.pdfName, workbook)
           || isSameFile(target.folder + QDir::separator() + target.pdfName, workbook);
}

// Thrown by the page loop's listener when another run holds the working folder by now.
struct FolderTakenOver {};

void writeTakenOver(Master &master, const WorkingFolderHold &hold)
{
    master.status_write(hold.status().reason()
                            + QStringLiteral(", its lock file having been removed or replaced during this run: the "
                                             "run stops without a PDF!"),
                        QStringLiteral("e"));
}

// The pass's schedule, and after each page a look at the hold on the working folder.
class ConfirmingListener final : public PageLoopListener {
public:
    ConfirmingListener(PassSchedule &schedule, WorkingFolderHold *hold) : m_schedule(schedule), m_hold(hold) {}

    void pageWritten(int index, int count) override
    {
        m_schedule.pageWritten(index, count);
        if (m_hold && !m_hold->confirm())
            throw FolderTakenOver();
    }

private:
    PassSchedule &m_schedule;
    WorkingFolderHold *m_hold;
};

// Whether the PDF made for rows may be delivered: exactly one page per row, counted in the
// finished file, and the working folder still this run's. Otherwise an error line says why.
bool deliverable(Master &master, const QString &pdf, const QString &shownName, int rows, WorkingFolderHold *hold)
{
    if (hold && !hold->confirm()) {
        writeTakenOver(master, *hold);
        return false;
    }
    QString why;
    try {
        const int pages = pdfPageCount(pdf);
        if (pages == rows)
            return true;
        why = QStringLiteral("The PDF %1 has %2 pages for %3 rows").arg(QLatin1Char('"') + shownName + QLatin1Char('"')).arg(pages).arg(rows);
    } catch (const std::exception &e) {
        why = QString::fromUtf8(e.what());
    }
    master.status_write(why + QStringLiteral("; it is not delivered!"), QStringLiteral("e"));
    return false;
}

// The finished batch PDF, as its recorder hears of it: one label a page, in row order.
PdfToDeliver batchPdf(const BarcodeData &record, const ImageHandler &composer, const QString &workingName,
                      const QString &destination)
{
    PdfToDeliver pdf;
    pdf.mode = QStringLiteral("batch");
    pdf.workbookPath = record.file_name ? QFileInfo(*record.file_name).absoluteFilePath() : QString();
    pdf.workingPath = QFileInfo(workingName).absoluteFilePath();
    pdf.destination = QFileInfo(destination).absoluteFilePath();
    pdf.pageCount = record.img_count;
    for (int row = 0; row < record.img_count; ++row) {
        DeliveredLabel label;
        label.page = row + 1;
        label.sheetRow = row + ROW_START + 1;
        const QStringList *columns[] = {&record.cell_sample_id, &record.cell_method_id, &record.cell_op,
                                        &record.cell_user, &record.bot_sample_id, &record.bot_user};
        for (int field = 0; field < 6; ++field)
            label.values[LabelField(field)] = columns[field]->value(row);
        label.values[LabelField::UserInfo] = record.user_info.value(row).value_or(QString());
        label.cellString = record.cell_sample_info(row);
        label.bottleString = record.bottle_sample_info(row);
        label.userInfoString = label.values[LabelField::UserInfo];
        label.pixelHash = composer.pagePixelHashes().value(row);
        pdf.labels << label;
    }
    return pdf;
}

// Whether the rows' sample IDs may be printed, as the register and the policy say (status lines).
bool issuedIdsAllowed(Master &master, const BarcodeData &record, const IssuedIdLookup &issued)
{
    if (!issued)
        return true;
    QVector<LabelRow> rows;
    rows.reserve(record.img_count);
    for (int row = 0; row < record.img_count; ++row)
        rows.append(record.labelRow(row));
    return reportIssued(master, issued(rows));
}

BatchOutcome runPass(Master &master, BarcodeData &record, ImageHandler &composer, const BatchTarget &target,
                     WorkingFolderHold *hold, DeliveryRecorder *recorder, const IssuedIdLookup &issued)
{
    PassSchedule schedule(master);
    schedule.passBegins();
    if (record.file_name && replacesWorkbook(*record.file_name, target)) {
        master.status_write(QStringLiteral("The PDF %1 would replace its own workbook; give the workbook another name!")
                                .arg(QLatin1Char('"') + target.pdfName + QLatin1Char('"')),
                            QStringLiteral("e"));
        schedule.pagesEnded(false);
        return BatchOutcome::NoPdf;
    }
    record.checkValidity([&schedule](bool valid) { schedule.sampleColumnsChecked(valid); });
    if (record.isDataValid && !issuedIdsAllowed(master, record, issued)) {
        schedule.pagesEnded(false);
        return BatchOutcome::NoPdf;
    }
    bool pagesWritten = false;
    if (record.isDataValid) {
        ConfirmingListener listener(schedule, hold);
        try {
            pagesWritten = composer.generate_Image(labelSheets(record), listener);
        } catch (const FolderTakenOver &) {
            composer.discardStreamedPdf();
            writeTakenOver(master, *hold);
            schedule.noPdf();
            return BatchOutcome::NoPdf;
        }
    }
    schedule.pagesEnded(pagesWritten);
    if (!pagesWritten)
        return BatchOutcome::NoPdf;
    WorkingPdf pdf(target.pdfName); // what is left of it goes when the pass ends
    composer.generate_pdf(pdf.writtenAs(), [&pdf] { pdf.takeWorkingName(); });
    record.isDataValid = false; // its PDF is written
    if (!deliverable(master, pdf.workingName(), target.pdfName, record.img_count, hold)) {
        schedule.noPdf();
        return BatchOutcome::NoPdf;
    }
    const QString destination = target.folder + QDir::separator() + target.pdfName;
    if (recorder)
        recorder->beforeDelivery(batchPdf(record, composer, pdf.workingName(), destination));
    const Status moved = pdf.deliverReplacing(destination);
    if (recorder)
        recorder->afterDelivery(moved.ok(), moved.ok() ? QFileInfo(destination).absoluteFilePath() : QString());
    if (moved)
        reportDelivered(master, destination);
    else
        reportNotDelivered(master, target.folder, moved, pdf.keptAt());
    schedule.delivered();
    return moved ? BatchOutcome::Delivered : BatchOutcome::MoveFailed;
}

} // namespace

BatchOutcome runBatchPass(Master &master, BarcodeData &record, ImageHandler &composer,
                          const BatchTarget &target, WorkingFolderHold *hold, DeliveryRecorder *recorder,
                          const IssuedIdLookup &issued)
{
    try {
        return runPass(master, record, composer, target, hold, recorder, issued);
    } catch (...) {
        // A failed pass leaves no pages and no unfinished PDF behind: on a full disk they would
        // keep it full, and the next pass starts from an emptied folder anyway.
        composer.discardStreamedPdf();
        removeTemporaryFolder();
        throw;
    }
}
