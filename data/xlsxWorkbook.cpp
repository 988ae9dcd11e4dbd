/*
 * Finds a named sheet inside a workbook package and loads it into a table. The path runs from the
 * package's root relationships to the workbook part, from its sheet list to a relationship id, and
 * from the workbook's own relationships to the sheet's part. Shared strings are read into the
 * table's text pool before the sheet, whose reader is told how many there are. An unlisted sheet
 * name raises MissingSheetError, while a missing workbook or an unresolved sheet part raises a
 * plain FormatError.
 */
#include "data/xlsxWorkbook.h"

#include "data/xlsxSheet.h"

#include <QDir>
#include <QHash>

namespace xlsx {

namespace {

const QString kDefaultWorkbook = QStringLiteral("xl/workbook.xml");

struct Relationship {
    QString type;
    QString target; // resolved part name
};

// A relationship target: absolute from the package root, or relative to the source's folder.
QString resolveTarget(const QString &sourceFolder, const QString &target)
{
    // Part names here carry no leading slash, so an absolute target loses its own. From the folder
    // "xl", both "/xl/styles.xml" and "styles.xml" give "xl/styles.xml", and cleanPath folds any
    // "../" away.
    if (target.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(target.mid(1));
    if (sourceFolder.isEmpty())
        return QDir::cleanPath(target);
    return QDir::cleanPath(sourceFolder + QLatin1Char('/') + target);
}

QString folderOf(const QString &part)
{
    const int slash = part.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : part.left(slash);
}

QString relationshipsPartOf(const QString &part)
{
    // "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels". An empty part name stands for the
    // package itself and gives "_rels/.rels".
    const QString folder = folderOf(part);
    const QString name = part.mid(folder.isEmpty() ? 0 : folder.size() + 1);
    return (folder.isEmpty() ? QString() : folder + QLatin1Char('/')) + QStringLiteral("_rels/") + name
           + QStringLiteral(".rels");
}

// Relationships of `part` by id; none when the package has no relationships part for it.
QHash<QString, Relationship> readRelationships(Package &package, const QString &part)
{
    QHash<QString, Relationship> found;
    const QString relsPart = relationshipsPartOf(part);
    if (!package.has(relsPart))
        return found;
    PartReader r(package, relsPart, kSmallPartLimit);
    while (r.next()) {
        // An external target points outside the package, so resolving it to a part name would be
        // meaningless.
        if (!r.atStart("Relationship")
            || attribute(r.xml(), "TargetMode").compare(QLatin1String("External"), Qt::CaseInsensitive) == 0)
            continue;
        // If an id occurs twice, the later relationship replaces the earlier one.
        found.insert(attribute(r.xml(), "Id"),
                     {attribute(r.xml(), "Type"), resolveTarget(folderOf(part), attribute(r.xml(), "Target"))});
    }
    r.finish();
    return found;
}

QString targetOfType(const QHash<QString, Relationship> &rels, const char *typeEnding)
{
    // Only the ending of the type is compared, because the transitional and strict forms of the
    // format use different URI prefixes. QHash has no fixed order, so callers should ask for types
    // that occur once.
    for (const Relationship &rel : rels) {
        if (rel.type.endsWith(QLatin1String(typeEnding)))
            return rel.target;
    }
    return {};
}

QString workbookPart(Package &package)
{
    const QString target = targetOfType(readRelationships(package, QString()), "/officeDocument");
    const QString part = target.isEmpty() ? kDefaultWorkbook : target;
    // The check covers both the part named by the relationships and the default used when they
    // name none.
    if (!package.has(part))
        throw FormatError("it holds no workbook (part \"" + part.toStdString() + "\" is missing)");
    return part;
}

// The relationship id of the named sheet in the workbook's sheet list.
QString sheetRelationshipId(Package &package, const QString &workbook, const QString &sheetName)
{
    PartReader r(package, workbook, kSmallPartLimit);
    QString id;
    // Stops at the first sheet whose name matches exactly, including case, and whose id is not
    // empty.
    while (id.isEmpty() && r.next()) {
        if (r.atStart("sheet") && attribute(r.xml(), "name") == sheetName)
            id = attribute(r.xml(), "id");
    }
    if (id.isEmpty()) {
        r.finish();
        throw MissingSheetError("no sheet of that name");
    }
    return id;
}

} // namespace

SheetLocation locateSheet(Package &package, const QString &sheetName)
{
    const QString workbook = workbookPart(package);
    const QString id = sheetRelationshipId(package, workbook, sheetName);
    const QHash<QString, Relationship> rels = readRelationships(package, workbook);
    SheetLocation location;
    // For an id that has no relationship, value() returns a default one with an empty target,
    // which the next check turns into an error.
    location.sheetPart = rels.value(id).target;
    if (location.sheetPart.isEmpty())
        throw FormatError("sheet \"" + sheetName.toStdString() + "\" has no part in the package");
    location.sharedStringsPart = targetOfType(rels, "/sharedStrings");
    // Without a shared strings relationship, a file of the usual name beside the workbook is used
    // if present; otherwise the part name stays empty and loadSheet skips that step.
    const QString fallback = resolveTarget(folderOf(workbook), QStringLiteral("sharedStrings.xml"));
    if (location.sharedStringsPart.isEmpty() && package.has(fallback))
        location.sharedStringsPart = fallback;
    return location;
}

std::shared_ptr<const SheetTable> loadSheet(const QString &path, const QString &sheetName)
{
    Package package(path);
    return loadSheet(package, sheetName);
}

std::shared_ptr<SheetTable> loadSheet(Package &package, const QString &sheetName)
{
    const SheetLocation location = locateSheet(package, sheetName);
    auto table = std::make_shared<SheetTable>();
    if (!location.sharedStringsPart.isEmpty())
        readSharedStrings(package, location.sharedStringsPart, table->texts());
    // The count must be taken after the shared strings are in the pool and before the sheet is
    // read. Pool indices follow the order of adding, so at this point it separates the shared
    // strings from texts added later.
    readSheet(package, location.sheetPart, table->texts().count(), *table);
    return table;
}

} // namespace xlsx
