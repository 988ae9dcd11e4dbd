#include "flows/BatchPass.h"

#include "core/Master.h"
#include "data/barcodeData.h"
#include "flows/Delivery.h"
#include "render/ImageHandler.h"

#include <QDir>
#include <QFileInfo>

QString batchPdfName(const QString &workbookPath)
{
    const QString name = QFileInfo(workbookPath).fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return (dot > 0 ? name.left(dot) : name) + QStringLiteral(".pdf");
}

BatchOutcome runBatchPass(Master &master, BarcodeData &record, ImageHandler &composer,
                          const BatchTarget &target)
{
    master.pacingPause(1000);
    master.ProgressUpdate(0);
    record.checkValidity();
    const bool pagesWritten = composer.generate_Image();
    master.pacingPause(1000);
    if (!pagesWritten) {
        master.ProgressUpdate(0);
        return BatchOutcome::NoPdf;
    }
    master.ProgressUpdate(85);
    composer.generate_pdf(target.pdfName);
    const QString destination = target.folder + QDir::separator() + target.pdfName;
    const bool moved = moveReplacing(target.pdfName, destination);
    if (!moved)
        master.status_write(QStringLiteral("Invalid selected folder!"), QStringLiteral("e"));
    master.ProgressUpdate(100);
    return moved ? BatchOutcome::Delivered : BatchOutcome::MoveFailed;
}
