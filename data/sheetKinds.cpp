// Telling the kind of a workbook file by its content and handing it to its reader.
#include "data/sheetKinds.h"

#include "data/delimitedText.h"
#include "data/odsSheet.h"
#include "data/xlsxSheet.h"
#include "data/xlsxWorkbook.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <QFile>
#include <QFileInfo>

namespace xlsx {

namespace {

// Picks a reader for a workbook file from its first bytes, its suffix and, for a package, its
// declared media type. loadAnySheet sends files without a known signature to the delimited text
// reader unless their suffix names a workbook. The rest are opened as a Package and read as
// OpenDocument or Office, with a note when content and suffix disagree.
bool isOneOf(const QString &suffix, std::initializer_list<const char *> names)
{
    for (const char *n : names) {
        if (suffix.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Empty for a missing, unreadable or empty file, which the caller then leaves to Package to
// report.
QByteArray headOf(const QString &path)
{
    QFile file(path);
    const QFileInfo info(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        return {};
    return file.read(8);
}

// The content of the package's "mimetype" entry, at most 100 bytes; empty when there is none.
QByteArray mimeTypeOf(Package &package)
{
    if (!package.select(QStringLiteral("mimetype")))
        return {};
    QuaZipFile entry(&package.zip());
    if (!entry.open(QIODevice::ReadOnly))
        return {};
    // Trimmed so that a trailing line break does not spoil the exact comparison in loadAnySheet.
    return entry.read(100).trimmed();
}

void noteMismatch(SheetTable &table, const QString &path, const char *kindName)
{
    table.addNote({false, QStringLiteral("kind"), 0,
                   QStringLiteral("\"%1\" is %2, although its name ends in \".%3\"; it is read as such")
                       .arg(QFileInfo(path).fileName(), QLatin1String(kindName), QFileInfo(path).suffix())});
}

} // namespace

std::shared_ptr<const SheetTable> loadAnySheet(const QString &path, const QString &sheetName, QChar delimiter)
{
    const QString suffix = QFileInfo(path).suffix();
    const bool textName = isOneOf(suffix, {"csv", "tsv", "txt"});
    const QByteArray head = headOf(path);
    const bool zip = head.startsWith("PK");
    const bool ole = head.startsWith(QByteArray::fromHex("d0cf11e0a1b11ae1"));
    // Content outranks a text suffix: a zip package named .csv is not read as text. Plain text
    // named .xlsx still goes to Package.
    if (!zip && !ole && !head.isEmpty() && !isOneOf(suffix, {"xlsx", "xlsm", "ods"}))
        return readDelimitedText(path, delimiter);
    Package package(path); // the messages for a file that is no zip package
    if (mimeTypeOf(package) == kOdsMimeType) {
        auto table = readOdsSheet(package, sheetName);
        if (!isOneOf(suffix, {"ods", "fods", "ots"}))
            noteMismatch(*table, path, "an OpenDocument spreadsheet");
        return table;
    }
    auto table = loadSheet(package, sheetName);
    if (textName || isOneOf(suffix, {"ods"}))
        noteMismatch(*table, path, "an Office workbook");
    return table;
}

} // namespace xlsx
