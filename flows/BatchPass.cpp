#include "flows/BatchPass.h"

#include "core/Master.h"
#include "data/barcodeData.h"
#include "flows/DeliveredPdf.h"
#include "flows/Delivery.h"
#include "flows/PassSchedule.h"
#include "flows/WorkingFolderHold.h"
#include "render/ImageHandler.h"
#include "render/TempFolder.h"

#include <QDir>
#include <QFileInfo>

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
        sheets.append({record.cell_sample_info(row), record.bottle_sample_info(row), record.user_info.value(row),
                       QStringLiteral("Row %1").arg(row + ROW_START + 1)});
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

BatchOutcome runPass(Master &master, BarcodeData &record, ImageHandler &composer, const BatchTarget &target)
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
    const bool pagesWritten = record.isDataValid && composer.generate_Image(labelSheets(record), schedule);
    schedule.pagesEnded(pagesWritten);
    if (!pagesWritten)
        return BatchOutcome::NoPdf;
    composer.generate_pdf(target.pdfName);
    record.isDataValid = false; // its PDF is written
    const QString destination = target.folder + QDir::separator() + target.pdfName;
    const bool moved = moveReplacing(target.pdfName, destination);
    if (moved)
        reportDelivered(master, destination);
    else
        master.status_write(QStringLiteral("Invalid selected folder!"), QStringLiteral("e"));
    schedule.delivered();
    return moved ? BatchOutcome::Delivered : BatchOutcome::MoveFailed;
}

} // namespace

BatchOutcome runBatchPass(Master &master, BarcodeData &record, ImageHandler &composer,
                          const BatchTarget &target)
{
    try {
        return runPass(master, record, composer, target);
    } catch (...) {
        // A failed pass leaves no pages and no unfinished PDF behind: on a full disk they would
        // keep it full, and the next pass starts from an emptied folder anyway.
        composer.discardStreamedPdf();
        removeTemporaryFolder();
        throw;
    }
}
