// Parsing of an OpenDocument spreadsheet's content.xml into a SheetTable.
#include "data/odsSheet.h"

#include "data/CellAddress.h"
#include "data/xlsxPackage.h"
#include "data/xlsxSheet.h"
#include "data/xlsxWorkbook.h"

#include <QRegularExpression>

#include <vector>

namespace xlsx {

namespace {

// Walks content.xml as a stream and stores the cells of one named table. readOdsSheet finds the
// table and hands the reader to a TableReader, which goes down through rows and cells. All the
// loops share that one reader, and each must consume its element up to and including the end tag
// before returning, or the caller's depth count goes wrong. A cell is first gathered as an
// OdsCell, then stored once for each column and row it is repeated over. Input that cannot be
// interpreted ends in fail, which throws FormatError.
constexpr qint64 kGridRows = 1048576;
constexpr qint64 kGridCols = 16384;

[[noreturn]] void fail(const QString &text)
{
    throw FormatError(text.toStdString());
}

// A repeat count attribute's value; 1 when absent.
qint64 repeatCount(const QString &v)
{
    if (v.isEmpty())
        return 1;
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (!ok || n < 1)
        fail(QStringLiteral("part \"content.xml\" has a bad repeat count \"%1\"").arg(v.left(40)));
    return n;
}

qint64 repeatOf(const QXmlStreamReader &xml, const char *name)
{
    return repeatCount(attribute(xml, name));
}

// An ISO 8601 duration ("PT12H30M15S") as a fraction of a day.
bool durationToDays(const QString &text, double &days)
{
    static const QRegularExpression re(
        QStringLiteral("^(-)?P(?:(\\d+)D)?(?:T(?:(\\d+)H)?(?:(\\d+)M)?(?:(\\d+(?:\\.\\d*)?)S)?)?$"));
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch())
        return false;
    const double seconds = m.captured(2).toDouble() * 86400 + m.captured(3).toDouble() * 3600
                           + m.captured(4).toDouble() * 60 + m.captured(5).toDouble();
    days = (m.captured(1).isEmpty() ? 1 : -1) * seconds / 86400;
    return true;
}

// The text of one <text:p>: spans and links read through, <text:s> as spaces, <text:tab> and
// <text:line-break> as their characters; notes and annotations left out.
QString paragraphText(PartReader &r)
{
    QString text;
    // Starts at depth 1 because the reader already stands on the paragraph's start tag. Elements
    // that are read through raise the depth, while skipElement consumes the end tag too and so
    // leaves it alone.
    for (int depth = 1; depth > 0 && r.next();) {
        QXmlStreamReader &x = r.xml();
        if (x.isCharacters()) {
            text += x.text();
        } else if (x.isEndElement()) {
            --depth;
        } else if (r.atStart("s")) {
            const QString c = attribute(x, "c");
            // A missing count means one space. The clamp turns zero or an unreadable number into 1
            // and keeps a huge count from building a huge string in one step.
            text += QString(c.isEmpty() ? 1 : std::clamp(c.toInt(), 1, 65535), QLatin1Char(' '));
            r.skipElement();
        } else if (r.atStart("tab")) {
            text += QLatin1Char('\t');
            r.skipElement();
        } else if (r.atStart("line-break")) {
            text += QLatin1Char('\n');
            r.skipElement();
        } else if (r.atStart("note") || r.atStart("annotation") || r.atStart("bookmark")) {
            r.skipElement();
        } else if (x.isStartElement()) {
            ++depth;
        }
        // Tested after every token, so an overlong text is refused while it grows and not after it
        // has been gathered whole.
        if (text.size() > kTokenLimit)
            fail(QStringLiteral("part \"content.xml\" holds a text larger than %1 MiB").arg(kTokenLimit / kMiB));
    }
    return text;
}

// The attributes of a cell, gathered in one pass over them (a cell is the reader's commonest
// element: each look at the attributes copies them).
struct CellAttributes {
    QString type;      // office:value-type
    QString calcType;  // calcext:value-type ("error" for an error result)
    QString value, stringValue, dateValue, timeValue, booleanValue;
    QString columnsRepeated;
    // Tells an attribute that is present but empty from one that is absent; only the absent one
    // lets the paragraphs supply the text.
    bool hasStringValue = false;

    explicit CellAttributes(const QXmlStreamReader &x)
    {
        for (const QXmlStreamAttribute &a : x.attributes()) {
            const auto name = a.name(); // QStringRef in Qt 5, QStringView in Qt 6
            if (name == QLatin1String("value-type")) {
                (a.prefix() == QLatin1String("calcext") ? calcType : type) = a.value().toString();
            } else if (name == QLatin1String("value")) {
                value = a.value().toString();
            } else if (name == QLatin1String("string-value")) {
                stringValue = a.value().toString();
                hasStringValue = true;
            } else if (name == QLatin1String("date-value")) {
                dateValue = a.value().toString();
            } else if (name == QLatin1String("time-value")) {
                timeValue = a.value().toString();
            } else if (name == QLatin1String("boolean-value")) {
                booleanValue = a.value().toString();
            } else if (name == QLatin1String("number-columns-repeated")) {
                columnsRepeated = a.value().toString();
            }
        }
    }
};

// A cell's value before it is stored: `text` counts for the kinds Text and Error, `number` for the
// others.
struct OdsCell {
    qint64 col = 0;
    SheetTable::Kind kind = SheetTable::Kind::Empty;
    double number = 0;
    QString text;
};

class TableReader {
public:
    TableReader(PartReader &r, SheetTable &table, const QString &name) : m_r(r), m_table(table), m_name(name) {}
    void read();

private:
    void readRow();
    // Reads through to the cell's end tag in either case, unless it throws.
    bool readCell(qint64 col, const CellAttributes &at, OdsCell &cell); // false: the cell holds no value
    void store(qint64 row, const std::vector<OdsCell> &cells);
    [[noreturn]] void bad(qint64 row, qint64 col, const QString &what) const
    {
        fail(QStringLiteral("cell %1 of table \"%2\" %3").arg(cellAddress(int(row), int(col)), m_name, what));
    }

    PartReader &m_r;
    SheetTable &m_table;
    QString m_name;
    // The zero-based row that the next table-row element starts at.
    qint64 m_row = 0;
};

void TableReader::read()
{
    for (int depth = 1; depth > 0 && m_r.next();) {
        if (m_r.atStart("table-row"))
            readRow();
        else if (m_r.atStart("table-rows") || m_r.atStart("table-row-group") || m_r.atStart("table-header-rows"))
            ++depth;
        else if (m_r.xml().isStartElement())
            m_r.skipElement(); // columns, shapes, named ranges
        else if (m_r.xml().isEndElement())
            --depth;
    }
}

void TableReader::readRow()
{
    // Taken before the loop, since the attributes are available only while the reader stands on
    // the row's start tag.
    const qint64 rows = repeatOf(m_r.xml(), "number-rows-repeated");
    std::vector<OdsCell> cells;
    qint64 col = 0;
    for (int depth = 1; depth > 0 && m_r.next();) {
        // Cells covered by a merged one take up columns as well, so they must be counted for the
        // following cells to land in the right place.
        if (m_r.atStart("table-cell") || m_r.atStart("covered-table-cell")) {
            const CellAttributes at(m_r.xml());
            const qint64 cols = repeatCount(at.columnsRepeated);
            OdsCell cell;
            if (readCell(col, at, cell)) {
                // Checked only for cells with a value. Empty cells may be repeated past the grid,
                // as a styled rest of a row often is, and just move `col` on. A value at column 2
                // repeated 3 times fills columns 2, 3 and 4.
                if (col + cols > kGridCols)
                    bad(m_row, col, QStringLiteral("is repeated past the last column of a sheet"));
                for (qint64 k = 0; k < cols; ++k) {
                    cell.col = col + k;
                    cells.push_back(cell);
                }
            }
            col += cols;
        } else if (m_r.xml().isStartElement()) {
            m_r.skipElement();
        } else if (m_r.xml().isEndElement()) {
            --depth;
        }
    }
    if (!cells.empty()) {
        // A row holding values is stored as often as it is repeated; the cell limit bounds that.
        if (m_row + rows > kGridRows)
            bad(m_row, cells.front().col, QStringLiteral("is repeated past the last row of a sheet"));
        for (qint64 k = 0; k < rows; ++k)
            store(m_row + k, cells);
    }
    // Advances by the full repeat count even when nothing was stored: after 1000 empty rows
    // starting at row 5, the next row is 1005.
    m_row += rows; // empty rows repeated a million times cost nothing
}

bool TableReader::readCell(qint64 col, const CellAttributes &at, OdsCell &cell)
{
    const QString &type = at.type;
    const QString &value = at.value;
    const QString &calcType = at.calcType;
    const QString &dateValue = at.dateValue;
    const QString &timeValue = at.timeValue;
    const QString &booleanValue = at.booleanValue;
    const bool hasStringValue = at.hasStringValue;
    const QString &stringValue = at.stringValue;
    QString paragraphs; // the paragraphs joined by line breaks
    bool hasParagraph = false;
    // Runs before the type is looked at, so the reader is past the cell whichever branch follows.
    for (int depth = 1; depth > 0 && m_r.next();) {
        if (m_r.atStart("p")) {
            if (hasParagraph)
                paragraphs += QLatin1Char('\n');
            paragraphs += paragraphText(m_r);
            hasParagraph = true;
        }
        else if (m_r.xml().isStartElement())
            m_r.skipElement(); // annotations, drawings
        else if (m_r.xml().isEndElement())
            --depth;
    }
    // The string-value attribute takes precedence over the displayed paragraphs, even when it is
    // empty.
    const QString text = hasStringValue ? stringValue : paragraphs;
    bool ok = true;
    // Comes first so that an error result is not read as a value of whatever type the other
    // attribute names. Its text is what the cell displays.
    if (calcType == QLatin1String("error")) {
        cell.kind = SheetTable::Kind::Error;
        cell.text = paragraphs;
    } else if (type == QLatin1String("float") || type == QLatin1String("percentage")
               || type == QLatin1String("currency")) {
        cell.kind = SheetTable::Kind::Number;
        cell.number = value.trimmed().toDouble(&ok);
    } else if (type == QLatin1String("date")) {
        cell.kind = SheetTable::Kind::Number;
        ok = isoDateToSerial(dateValue.trimmed(), cell.number);
    } else if (type == QLatin1String("time")) {
        cell.kind = SheetTable::Kind::Number;
        ok = durationToDays(timeValue, cell.number);
    } else if (type == QLatin1String("boolean")) {
        cell.kind = SheetTable::Kind::Boolean;
        ok = booleanValue == QLatin1String("true") || booleanValue == QLatin1String("false");
        cell.number = booleanValue == QLatin1String("true") ? 1 : 0;
    } else if (type == QLatin1String("string") || (type.isEmpty() && hasParagraph)) {
        cell.kind = text.isEmpty() ? SheetTable::Kind::Empty : SheetTable::Kind::Text;
        cell.text = text;
    } else if (type.isEmpty()) {
        return false; // only a style, or nothing at all
    } else {
        bad(m_row, col, QStringLiteral("has the unknown value type \"%1\"").arg(type.left(40)));
    }
    if (!ok)
        bad(m_row, col, QStringLiteral("holds \"%1\", which is not a %2 value")
                            .arg((value + dateValue + timeValue + booleanValue).left(40), type));
    return true;
}

void TableReader::store(qint64 row, const std::vector<OdsCell> &cells)
{
    for (const OdsCell &c : cells) {
        m_table.extendTo(int(row), int(c.col));
        SheetTable::Cell cell{};
        cell.row = quint32(row);
        cell.col = quint16(c.col);
        cell.kind = c.kind;
        if (c.kind == SheetTable::Kind::Text || c.kind == SheetTable::Kind::Error)
            cell.text = m_table.texts().add(c.text);
        else
            cell.number = c.number;
        m_table.add(cell);
    }
}

} // namespace

std::shared_ptr<SheetTable> readOdsSheet(Package &package, const QString &tableName)
{
    PartReader r(package, QStringLiteral("content.xml"), kSheetPartLimit);
    auto table = std::make_shared<SheetTable>();
    table->setKind(SheetKind::Ods);
    bool found = false;
    while (!found && r.next()) {
        // The namespace is tested as well because the local name alone could belong to another
        // vocabulary. Elements that are not tables are entered, not skipped, which is how the loop
        // gets down to the tables.
        if (r.atStart("table") && r.xml().namespaceUri().endsWith(QLatin1String(":table:1.0"))) {
            if (attribute(r.xml(), "name") == tableName) {
                found = true;
                TableReader(r, *table, tableName).read();
            } else {
                r.skipElement();
            }
        }
    }
    // Called before `found` is tested, so an error it throws comes ahead of the missing-sheet
    // error.
    r.finish();
    if (!found)
        throw MissingSheetError("no sheet of that name");
    if (table->finish())
        fail(QStringLiteral("part \"content.xml\" gives a cell twice")); // not reached: cells arrive in order
    return table;
}

} // namespace xlsx
