#pragma once

#include "data/xlsxPackage.h"

#include <memory>

namespace xlsx {

class SheetTable;

// The workbook opened fine but lists no sheet of the requested name.
class MissingSheetError : public FormatError {
public:
    using FormatError::FormatError;
};

// Where the parts of one sheet lie in the package.
struct SheetLocation {
    QString sheetPart;
    QString sharedStringsPart; // empty when the workbook has no shared strings
};

// Follows the package relationships to the workbook, its sheet list and the sheet's part.
SheetLocation locateSheet(Package &package, const QString &sheetName);

// Opens the workbook at `path` and loads the named sheet. Throws MissingSheetError or
// FormatError.
std::shared_ptr<const SheetTable> loadSheet(const QString &path, const QString &sheetName);
std::shared_ptr<SheetTable> loadSheet(Package &package, const QString &sheetName);

} // namespace xlsx
