// Parsing of the shared strings part and of a worksheet part into a SheetTable.
#include "data/CellAddress.h"
#include "data/xlsxPackage.h"
#include "data/xlsxSheet.h"

#include <vector>

namespace xlsx {

namespace {

[[noreturn]] void fail(const QString &text)
{
    throw FormatError(text.toStdString());
}

// The text of a <si> or <is> element: plain <t>, or rich-text runs joined; phonetic runs left out.
QString readRichText(PartReader &r)
{
    QString text;
    // Depth starts at 1 for the element already entered. elementText and skipElement consume their
    // end tags, so t and rPh do not change it. Two r runs holding "ab" and "cd" take the depth
    // through 2, 1, 2, 1, 0 and give "abcd".
    for (int depth = 1; depth > 0 && r.next();) {
        if (r.atStart("rPh")) {
            r.skipElement();
        } else if (r.atStart("t")) {
            text += r.elementText();
        } else if (r.xml().isStartElement()) {
            ++depth;
        } else if (r.xml().isEndElement()) {
            --depth;
        }
    }
    return decodeEscapes(text);
}

// The t attribute of a cell.
enum class CellType { Number, Shared, Inline, FormulaText, Boolean, Error, Date };

// A missing attribute means a number. An unknown type is also treated as one, so addNumber refuses
// its value if that is not numeric.
CellType cellType(QStringView t)
{
    if (t.isEmpty() || t == QLatin1String("n"))
        return CellType::Number;
    if (t == QLatin1String("s"))
        return CellType::Shared;
    if (t == QLatin1String("inlineStr"))
        return CellType::Inline;
    if (t == QLatin1String("str"))
        return CellType::FormulaText;
    if (t == QLatin1String("b"))
        return CellType::Boolean;
    if (t == QLatin1String("e"))
        return CellType::Error;
    return t == QLatin1String("d") ? CellType::Date : CellType::Number;
}

// What one <c> element holds, before it is typed.
struct RawCell {
    int row = 0;
    int col = 0;
    CellType type = CellType::Number;
    QString v;
    QString inlineText;
    // Presence is kept apart from the text because an empty v element still makes the cell count
    // towards the sheet's size.
    bool hasV = false;
    bool hasInline = false;
    bool hasFormula = false;
};

void readCellChildren(PartReader &r, RawCell &c)
{
    for (int depth = 1; depth > 0 && r.next();) {
        if (r.atStart("v")) {
            c.v = r.elementText();
            c.hasV = true;
        } else if (r.atStart("is")) {
            c.inlineText = readRichText(r);
            c.hasInline = true;
        } else if (r.atStart("f")) {
            // The formula itself is dropped; the value comes from the cached result in v.
            r.skipElement();
            c.hasFormula = true;
        } else if (r.xml().isStartElement()) {
            // Skipping an unknown child whole keeps a v or is nested inside it from being taken
            // for the cell's own. The end tag that reaches the last branch is thus that of the
            // cell.
            r.skipElement();
        } else if (r.xml().isEndElement()) {
            --depth;
        }
    }
}

// Turns RawCells into typed table cells. It keeps a reference to the table, which must outlive it,
// and refuses a malformed value with an error that names the cell.
class SheetBuilder {
public:
    SheetBuilder(SheetTable &table, quint32 sharedCount, const QString &part)
        : m_table(table), m_sharedCount(sharedCount), m_part(part) {}

    void add(const RawCell &c);

private:
    void addText(const RawCell &c, const QString &text);
    void addShared(const RawCell &c);
    void addNumber(const RawCell &c);
    void addBoolean(const RawCell &c);
    void addDate(const RawCell &c);
    void store(const RawCell &c, SheetTable::Kind kind, double number, quint32 text);
    [[noreturn]] void bad(const RawCell &c, const QString &what) const;

    SheetTable &m_table;
    quint32 m_sharedCount;
    QString m_part;
};

void SheetBuilder::add(const RawCell &c)
{
    if (!c.hasV && !c.hasInline && !c.hasFormula)
        return; // only a style: not part of the data
    // Comes before the test for an empty value, so a formula without a result still widens the
    // sheet, while a cell with only a style has already been left out.
    m_table.extendTo(c.row, c.col);
    // Inline text takes precedence over v, whatever the cell's type says.
    if (c.hasInline)
        return addText(c, c.inlineText);
    // Must precede the switch: addNumber, for one, would refuse an empty value as not a number.
    if (c.v.isEmpty())
        return store(c, SheetTable::Kind::Empty, 0, 0); // formula without a cached result, or an empty value
    switch (c.type) {
    case CellType::Shared: return addShared(c);
    case CellType::Inline:
    case CellType::FormulaText: return addText(c, decodeEscapes(c.v));
    case CellType::Boolean: return addBoolean(c);
    case CellType::Error: return store(c, SheetTable::Kind::Error, 0, m_table.texts().add(c.v));
    case CellType::Date: return addDate(c);
    case CellType::Number: return addNumber(c);
    }
}

void SheetBuilder::addText(const RawCell &c, const QString &text)
{
    if (text.isEmpty())
        store(c, SheetTable::Kind::Empty, 0, 0);
    else
        store(c, SheetTable::Kind::Text, 0, m_table.texts().add(text));
}

void SheetBuilder::addShared(const RawCell &c)
{
    bool ok = false;
    const quint32 index = c.v.trimmed().toUInt(&ok);
    // The shared strings are the first texts of the pool, so an index from the file is also a pool
    // index. One at or past the count could hit a text that this sheet added itself: with 10
    // shared strings, "9" is the last one accepted.
    if (!ok || index >= m_sharedCount)
        bad(c, QStringLiteral("refers to shared string %1, which does not exist").arg(c.v.left(40)));
    store(c, m_table.texts().isEmptyAt(index) ? SheetTable::Kind::Empty : SheetTable::Kind::Text, 0, index);
}

void SheetBuilder::addNumber(const RawCell &c)
{
    bool ok = false;
    const double number = c.v.trimmed().toDouble(&ok);
    if (!ok)
        bad(c, QStringLiteral("holds \"%1\", which is not a number").arg(c.v.left(40)));
    store(c, SheetTable::Kind::Number, number, 0);
}

void SheetBuilder::addBoolean(const RawCell &c)
{
    const QString v = c.v.trimmed();
    if (v == QLatin1String("1") || v == QLatin1String("true"))
        store(c, SheetTable::Kind::Boolean, 1, 0);
    else if (v == QLatin1String("0") || v == QLatin1String("false"))
        store(c, SheetTable::Kind::Boolean, 0, 0);
    else
        bad(c, QStringLiteral("holds \"%1\", which is not a boolean").arg(v.left(40)));
}

// A date becomes its serial number and is stored as a plain Number, so readers of the table cannot
// tell it from one.
void SheetBuilder::addDate(const RawCell &c)
{
    double serial = 0;
    if (!isoDateToSerial(c.v.trimmed(), serial))
        bad(c, QStringLiteral("holds \"%1\", which is not a date").arg(c.v.left(40)));
    store(c, SheetTable::Kind::Number, serial, 0);
}

void SheetBuilder::store(const RawCell &c, SheetTable::Kind kind, double number, quint32 text)
{
    SheetTable::Cell cell{};
    cell.row = quint32(c.row);
    cell.col = quint16(c.col);
    cell.kind = kind;
    // Fills the union member that SheetTable::valueOf reads for this kind; the two must stay in
    // step.
    if (kind == SheetTable::Kind::Text || kind == SheetTable::Kind::Error || kind == SheetTable::Kind::Empty)
        cell.text = text;
    else
        cell.number = number;
    m_table.add(cell);
}

void SheetBuilder::bad(const RawCell &c, const QString &what) const
{
    fail(QStringLiteral("cell %1 of part \"%2\" %3").arg(cellAddress(c.row, c.col), m_part, what));
}

// Row and column of the next cell: from its r attribute, or following the one before. A row
// given twice leaves the sheet ambiguous, as a cell given twice does (see SheetTable::finish).
class CellCursor {
public:
    explicit CellCursor(const QString &part) : m_part(part) {}

    void startRow(QStringView r)
    {
        bool ok = false;
        const int number = r.toInt(&ok);
        // A missing, malformed or out-of-range number means the row after the last one reached:
        // after r="5", a row without r gets index 5, which is row 6 of the sheet.
        m_row = ok && number >= 1 && number <= kGridRows ? number - 1 : m_row + 1;
        // One before the first column, so that a first cell without a reference lands in column 0.
        m_col = -1;
        if (m_row >= kGridRows)
            return; // its cells carry references of their own, or fail as outside the grid
        // Allocated at the first row, 1048576 bits or 128 KiB, so a sheet without rows costs
        // nothing.
        if (m_rowsSeen.empty())
            m_rowsSeen.resize(kGridRows);
        if (m_rowsSeen[size_t(m_row)])
            fail(QStringLiteral("row %1 of part \"%2\" is given twice: the sheet is damaged").arg(m_row + 1).arg(m_part));
        m_rowsSeen[size_t(m_row)] = true;
    }

    // A reference sets both row and column, and later cells without one continue from there: after
    // C5 comes D5.
    void place(QStringView ref, RawCell &c)
    {
        if (ref.isEmpty()) {
            // Covers a cell that appears before any row element, when m_row is still -1.
            m_row = std::max(m_row, 0);
            ++m_col;
            if (m_col >= 16384)
                fail(QStringLiteral("part \"%1\" has a row with more than 16384 cells").arg(m_part));
        } else if (!parseCellRef(ref, m_row, m_col)) {
            fail(QStringLiteral("part \"%1\" has a bad cell reference \"%2\"").arg(m_part, ref.left(40).toString()));
        }
        c.row = m_row;
        c.col = m_col;
    }

private:
    static constexpr int kGridRows = 1048576;

    QString m_part;
    int m_row = -1;
    int m_col = -1;
    std::vector<bool> m_rowsSeen; // one bit for each row of the grid, once a row is read
};

// The cell count that the sheet's <dimension ref="A1:H502"> announces, or 0.
size_t announcedCells(QStringView ref)
{
    int lastRow = 0, lastCol = 0;
    const auto colon = ref.indexOf(QLatin1Char(':'));
    // Counts from A1 to the last corner, wherever the range begins: "A1:H502" gives 502 * 8 =
    // 4016. A reference without a colon is its own last corner. The result only sizes a
    // reservation, so a wrong one does no harm to the data.
    const QStringView last = colon < 0 ? ref : ref.mid(colon + 1);
    if (!parseCellRef(last, lastRow, lastCol))
        return 0;
    return size_t(lastRow + 1) * size_t(lastCol + 1);
}

} // namespace

void readSharedStrings(Package &package, const QString &part, TextPool &pool)
{
    PartReader r(package, part, kSharedStringsPartLimit);
    while (r.next()) {
        // Empty entries are passed on as well, because cells refer to strings by position and a
        // skipped one would shift those after it.
        if (r.atStart("si"))
            pool.add(readRichText(r));
    }
    r.finish();
}

void readSheet(Package &package, const QString &part, quint32 sharedCount, SheetTable &table)
{
    PartReader r(package, part, kSheetPartLimit);
    SheetBuilder builder(table, sharedCount, part);
    CellCursor cursor(part);
    while (r.next()) {
        if (r.atStart("dimension")) {
            table.reserve(announcedCells(r.xml().attributes().value(QLatin1String("ref"))));
        } else if (r.atStart("row")) {
            cursor.startRow(r.xml().attributes().value(QLatin1String("r")));
        } else if (r.atStart("c")) {
            const QXmlStreamAttributes attributes = r.xml().attributes();
            RawCell c;
            // Position and type are taken before readCellChildren moves the reader past the start
            // tag that carries these attributes.
            cursor.place(attributes.value(QLatin1String("r")), c);
            c.type = cellType(attributes.value(QLatin1String("t")));
            readCellChildren(r, c);
            builder.add(c);
        } else if (r.atEnd("sheetData")) {
            break; // what follows the data (merges, drawings) is not needed
        }
    }
    // A fault ends the loop just as the end of the data does, so this check has to come before the
    // table is accepted, or a sheet cut short would pass for a complete one.
    r.finish();
    // Besides finding duplicates, this call puts the cells in the order that lookups need, so it
    // must follow the last add.
    if (const auto twice = table.finish())
        fail(QStringLiteral("cell %1 of part \"%2\" is given twice: the sheet is damaged")
                 .arg(cellAddress(twice->first, twice->second), part));
}

} // namespace xlsx
