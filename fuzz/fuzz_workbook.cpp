// Arbitrary bytes as a workbook, through the reader and the batch loader.
#include "FuzzMaster.h"

#include "data/barcodeData.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("input.xlsx"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    FuzzMaster master;
    BarcodeData record(&master, path);
    try {
        record.checkValidity();
    } catch (const std::exception &) {
        // A failure reported to the caller is a fine answer to a broken workbook.
    }
    return 0;
}
