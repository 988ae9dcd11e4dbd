#pragma once

#include <QImage>
#include <QString>

// DataMatrix symbol renderer over libdmtx. TO BE COMPLETED.
class barcode {
public:
    QImage img;
    void drawBarcode(const QString &text);
    void removeImage();
};
