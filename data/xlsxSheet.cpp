/*
 * Holds a worksheet as a list of filled cells ordered by row and column, and answers lookups in it
 * by binary search. A parser widens the extent with extendTo and appends with add, then calls
 * finish, which restores the order if needed and looks for duplicates; cell and row depend on that
 * order. Cells refer to their texts by pool index and become CellValues when they are read.
 */
#include "data/xlsxSheet.h"

#include "data/CellAddress.h"
#include "data/xlsxPackage.h"

#include <algorithm>

namespace xlsx {

namespace {

// Orders by row, then column. The column must fit in 16 bits or it would spill into the row: row
// 2, column 3 gives 2 * 65536 + 3 = 131075.
quint64 keyOf(quint32 row, quint32 col)
{
    return (quint64(row) << 16) | col;
}

bool cellBefore(const SheetTable::Cell &a, const SheetTable::Cell &b)
{
    return keyOf(a.row, a.col) < keyOf(b.row, b.col);
}

} // namespace

// The count comes from the file's own announcement, so the cap keeps a wrong one from claiming
// more than 16 MB up front.
void SheetTable::reserve(size_t cells)
{
    m_cells.reserve(std::min<size_t>(cells, 1'000'000));
}

void SheetTable::extendTo(int row, int col)
{
    m_rows = std::max(m_rows, row + 1);
    m_cols = std::max(m_cols, col + 1);
}

void SheetTable::add(const Cell &cell)
{
    if (m_cells.size() >= kCellLimit)
        throw FormatError("the sheet holds more than " + std::to_string(kCellLimit) + " filled cells");
    // A cell equal to the one before also clears m_sorted, which is what makes finish() look for
    // duplicates.
    if (!m_cells.empty() && !cellBefore(m_cells.back(), cell))
        m_sorted = false;
    m_cells.push_back(cell);
}

std::optional<std::pair<int, int>> SheetTable::finish()
{
    if (!m_sorted) {
        std::sort(m_cells.begin(), m_cells.end(), cellBefore);
        m_sorted = true;
        // Cells in order never repeat one; sorted ones would stand side by side.
        const auto twice = std::adjacent_find(m_cells.begin(), m_cells.end(), [](const Cell &a, const Cell &b) {
            return keyOf(a.row, a.col) == keyOf(b.row, b.col);
        });
        if (twice != m_cells.end())
            return std::make_pair(int(twice->row), int(twice->col));
    }
    if (m_cells.capacity() > m_cells.size() + m_cells.size() / 4)
        m_cells.shrink_to_fit(); // worth a copy only when much is spare
    return std::nullopt;
}

// Without a recorded line, the row's own one-based number stands in.
quint32 SheetTable::lineOf(int row) const
{
    return row >= 0 && size_t(row) < m_rowLines.size() ? m_rowLines[size_t(row)] : quint32(row + 1);
}

QString SheetTable::address(int row, int col) const
{
    if (m_kind != SheetKind::Text)
        return cellAddress(row, col);
    return QStringLiteral("line %1, field %2").arg(lineOf(row)).arg(col + 1);
}

QString SheetTable::rowRange(int row, int firstCol, int lastCol) const
{
    if (m_kind != SheetKind::Text)
        return cellAddress(row, firstCol) + QLatin1Char(':') + cellAddress(row, lastCol);
    return QStringLiteral("line %1, fields %2 to %3").arg(lineOf(row)).arg(firstCol + 1).arg(lastCol + 1);
}

CellValue SheetTable::valueOf(const Cell &c) const
{
    switch (c.kind) {
    case Kind::Text:
        return CellValue::fromText(m_texts.at(c.text));
    case Kind::Number:
        return CellValue::fromNumber(c.number);
    case Kind::Boolean:
        return CellValue::fromInteger(qint64(c.number));
    case Kind::Error: {
        const QString text = m_texts.at(c.text);
        return CellValue::fromError(text, errorCode(text));
    }
    case Kind::Empty:
        break;
    }
    return {};
}

// Gives the first cell at or after the position, which may be a different one. Callers check the
// range first, as a negative index would wrap in the casts.
std::vector<SheetTable::Cell>::const_iterator SheetTable::find(int row, int col) const
{
    Cell probe{};
    probe.row = quint32(row);
    probe.col = quint16(col);
    return std::lower_bound(m_cells.begin(), m_cells.end(), probe, cellBefore);
}

CellValue SheetTable::cell(int row, int col) const
{
    if (row < 0 || row >= m_rows || col < 0 || col >= m_cols)
        return {};
    const auto it = find(row, col);
    if (it == m_cells.end() || it->row != quint32(row) || it->col != quint16(col))
        return {};
    return valueOf(*it);
}

QVector<CellValue> SheetTable::row(int row) const
{
    QVector<CellValue> values(m_cols);
    if (row < 0 || row >= m_rows)
        return values;
    // Gaps keep their default value. Indexing by it->col relies on extendTo having covered the
    // cells that were added.
    for (auto it = find(row, 0); it != m_cells.end() && it->row == quint32(row); ++it)
        values[it->col] = valueOf(*it);
    return values;
}

QVector<CellValue> SheetTable::column(int col) const
{
    QVector<CellValue> values(m_rows);
    if (col < 0 || col >= m_cols)
        return values;
    // The order is by row, so a column takes a scan of the whole table; reading by rows is cheaper
    // for bulk access.
    for (const Cell &c : m_cells) {
        if (c.col == quint16(col))
            values[int(c.row)] = valueOf(c);
    }
    return values;
}

} // namespace xlsx
