// Arbitrary bytes as a workbook, through the reader and the batch loader.
#include "FuzzInput.h"
#include "FuzzMaster.h"

#include "data/barcodeData.h"

#include <cstdint>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = fuzzInputFile("input.xlsx", data, size);
    if (path.isEmpty())
        return 0;
    FuzzMaster master;
    BarcodeData record(&master, path);
    try {
        record.checkValidity();
    } catch (const std::exception &) {
        // A failure reported to the caller is a fine answer to a broken workbook.
    }
    return 0;
}
