#include "flows/BatchPass.h"

#include "core/Master.h"
#include "data/barcodeData.h"
#include "flows/DeliveredPdf.h"
#include "flows/Delivery.h"
#include "flows/PassSchedule.h"
#include "render/ImageHandler.h"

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

BatchOutcome runBatchPass(Master &master, BarcodeData &record, ImageHandler &composer,
                          const BatchTarget &target)
{
    PassSchedule schedule(master);
    schedule.passBegins();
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
