// Arbitrary bytes as delimited text: the parser with each delimiter, and the check of a .csv.
#include "FuzzInput.h"
#include "data/WorkbookCheck.h"
#include "data/delimitedText.h"
#include "data/xlsxPackage.h"
#include "data/xlsxSheet.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    for (const char delimiter : {'\0', ',', ';', '\t'}) {
        try {
            const auto table = xlsx::parseDelimitedText(bytes, QChar(delimiter), QLatin1Char(','));
            for (int r = 0; r < table->rows(); ++r)
                table->address(r, 0);
        } catch (const xlsx::FormatError &) {
            // Too many fields or cells: refused with a message.
        }
    }
    const QString path = fuzzInputFile("input.csv", data, size);
    if (!path.isEmpty())
        checkWorkbook(path);
    return 0;
}
