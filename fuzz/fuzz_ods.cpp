// Arbitrary bytes as an OpenDocument spreadsheet, through the reader, the check and the batch loader.
#include "FuzzInput.h"
#include "FuzzMaster.h"

#include "data/WorkbookCheck.h"
#include "data/barcodeData.h"

#include <cstdint>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzzInputFile("input.ods", data, size);
    if (path.isEmpty())
        return 0;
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
