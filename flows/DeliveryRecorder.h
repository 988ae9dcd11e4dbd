#pragma once

#include "core/LabelFields.h"

#include <QList>
#include <QString>

// What a flow tells a recorder (the label register: flows/RegisterRecorder.h) about the PDF it is
// about to deliver, and then how the delivery ended. A recorder never stops the delivery: what
// it cannot record it says itself.

struct DeliveredLabel {
    int page = 0;     // from 1
    int sheetRow = 0; // the workbook row ("Row 3" is 3); 0 for a single label
    LabelValues values;
    QString cellString;
    QString bottleString;
    QString userInfoString;
    QString pixelHash; // of the page's grey pixels as composed (core/PixelHash.h)
};

struct PdfToDeliver {
    QString mode;         // "single" or "batch"
    QString workbookPath; // absolute; empty for a single label
    QString workingPath;  // the finished PDF in the working folder, absolute
    QString destination;  // where it is to be delivered, absolute
    int pageCount = 0;
    QList<DeliveredLabel> labels;
};

class DeliveryRecorder {
public:
    virtual ~DeliveryRecorder() = default;
    // The PDF is finished and about to be moved into place.
    virtual void beforeDelivery(const PdfToDeliver &pdf) = 0;
    // The move ended: delivered to deliveredPath, or not.
    virtual void afterDelivery(bool delivered, const QString &deliveredPath) = 0;
};
