// Arbitrary bytes as an OpenDocument spreadsheet, through the reader, the check and the batch loader.
#include "FuzzMaster.h"

#include "data/WorkbookCheck.h"
#include "data/barcodeData.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("input.ods"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    checkWorkbook(path); // never throws
    FuzzMaster master;
    BarcodeData record(&master, path);
    try {
        record.checkValidity();
    } catch (const std::exception &) {
        // A failure reported to the caller is a fine answer to a broken workbook.
    }
    return 0;
}
