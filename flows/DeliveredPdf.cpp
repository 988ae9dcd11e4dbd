#include "flows/DeliveredPdf.h"

#include "core/Master.h"

#include <QDir>
#include <QFileInfo>

void reportDelivered(Master &master, const QString &destination)
{
    master.pdfDelivered(QDir::toNativeSeparators(QFileInfo(destination).absoluteFilePath()));
}
