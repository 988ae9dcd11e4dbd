#pragma once

#include <QString>

#include <memory>

namespace xlsx {

class Package;
class SheetTable;

// The media type an OpenDocument spreadsheet names in its "mimetype" entry.
inline constexpr char kOdsMimeType[] = "application/vnd.oasis.opendocument.spreadsheet";

// Reads the table of the given name from the content part of an OpenDocument spreadsheet. Cells
// become the values an .xlsx cell of the same type gives: float, percentage and currency as
// numbers, dates and times as serial numbers, booleans as 1 or 0, strings (and the cached
// results of formulas) as their text; annotations are not part of a value. Repeated rows and
// columns are expanded only where they hold a value. Throws MissingSheetError or FormatError.
std::shared_ptr<SheetTable> readOdsSheet(Package &package, const QString &tableName);

} // namespace xlsx
