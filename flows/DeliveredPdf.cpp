/*
 * Words the outcome of a delivery for the driver, turning each path into the system's separators
 * before it is shown.
 */
#include "flows/DeliveredPdf.h"

#include "core/Master.h"

#include <QDir>
#include <QFileInfo>

void reportDelivered(Master &master, const QString &destination)
{
    master.pdfDelivered(QDir::toNativeSeparators(QFileInfo(destination).absoluteFilePath()));
}

void reportNotDelivered(Master &master, const QString &folder, const Status &why, const QString &keptAt)
{
    master.status_write(QStringLiteral("Invalid selected folder!"), QStringLiteral("e"));
    const QString shownFolder = QDir::toNativeSeparators(QFileInfo(folder).absoluteFilePath());
    // An empty keptAt leaves no path to name, so the wording changes; otherwise keptAt is shown as
    // given and has to be absolute already.
    const QString kept = keptAt.isEmpty()
                             ? QStringLiteral("it could not be kept in the working folder either")
                             : QStringLiteral("it stays in the working folder as \"%1\"").arg(QDir::toNativeSeparators(keptAt));
    master.statusDetail(QStringLiteral("the folder \"%1\" cannot take the PDF: %2; %3").arg(shownFolder, why.reason(), kept));
}
