#pragma once

#include <QChar>
#include <QString>

#include <memory>

namespace xlsx {

class SheetTable;

// Loads the named sheet of a workbook of any accepted kind, told by its content: a zip package
// whose "mimetype" entry names an OpenDocument spreadsheet (.ods), another zip package (an
// Office workbook, .xlsx), or delimited text (.csv, .tsv, .txt; the sheet name does not apply).
// A file whose name ends in another kind's extension is read by its content with a note that
// says so. Files named .xlsx, .xlsm or .ods that are no zip package are refused as before.
// `delimiter` 0: detected. Throws MissingSheetError or FormatError.
std::shared_ptr<const SheetTable> loadAnySheet(const QString &path, const QString &sheetName, QChar delimiter);

} // namespace xlsx
