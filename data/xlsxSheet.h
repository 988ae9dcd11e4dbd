#pragma once

#include "data/CellValue.h"
#include "data/xlsxText.h"

#include <optional>
#include <utility>
#include <vector>

namespace xlsx {

class Package;

// What kind of file a sheet was read from; it decides how cells are named in messages.
enum class SheetKind : quint8 { Xlsx, Ods, Text };

// Something reading the file found beside the cells: a kind that its name does not match, a
// ragged row or a stray byte of a text file. `line` is the text file's line, 0 when none.
struct SheetNote {
    bool error = false;
    QString rule;    // "kind", "encoding", "ragged-row", "unclosed-quote", "nul-byte", "invalid-utf8", ...
    int line = 0;
    QString message; // one line
};

// One loaded worksheet, kept compact: only cells that hold a value (possibly an empty one) are
// stored, sixteen bytes each, sorted by row and column; their texts live in one TextPool.
class SheetTable {
public:
    // Empty: a cell with an empty value (an empty text, a formula without a cached result), read
    // as the empty text like a cell that is not there.
    enum class Kind : quint8 { Text, Number, Boolean, Error, Empty };

    struct Cell {
        quint32 row;
        quint16 col;
        Kind kind;
        union {
            double number; // Number, Boolean (0 or 1)
            quint32 text;  // Text, Error: index in the text pool
        };
    };

    static constexpr size_t kCellLimit = 4'000'000;

    int rows() const { return m_rows; }
    int cols() const { return m_cols; }
    CellValue cell(int row, int col) const;
    QVector<CellValue> row(int row) const;
    QVector<CellValue> column(int col) const;

    SheetKind kind() const { return m_kind; }
    const std::vector<SheetNote> &notes() const { return m_notes; }
    // "B7" for row 6, column 1; in a text file "line 7, field 2" (the line its row starts on).
    QString address(int row, int col) const;
    // "B9:E9"; in a text file "line 9, fields 2 to 5".
    QString rowRange(int row, int firstCol, int lastCol) const;

    // Building, used by the sheet parser.
    void setKind(SheetKind kind) { m_kind = kind; }
    void addNote(SheetNote note) { m_notes.push_back(std::move(note)); }
    void setRowLines(std::vector<quint32> lines) { m_rowLines = std::move(lines); } // text: first line of each row
    TextPool &texts() { return m_texts; }
    void reserve(size_t cells);       // a hint; at most a million cells are reserved
    void extendTo(int row, int col);  // a cell holding a value, possibly the empty text
    void add(const Cell &cell);       // throws FormatError past kCellLimit
    // Sorts cells that arrived out of order. A cell given twice leaves the sheet ambiguous: the
    // first such cell in row order is returned, and the table is not to be used.
    [[nodiscard]] std::optional<std::pair<int, int>> finish();

private:
    CellValue valueOf(const Cell &c) const;
    quint32 lineOf(int row) const;
    std::vector<Cell>::const_iterator find(int row, int col) const;

    TextPool m_texts;
    std::vector<Cell> m_cells;
    bool m_sorted = true;
    SheetKind m_kind = SheetKind::Xlsx;
    std::vector<SheetNote> m_notes;
    std::vector<quint32> m_rowLines;
    int m_rows = 0;
    int m_cols = 0;
};

static_assert(sizeof(SheetTable::Cell) == 16);

// Reads the shared strings part into the pool: entry i of the part is text i of the pool.
void readSharedStrings(Package &package, const QString &part, TextPool &pool);

// Reads a worksheet part; `table` already holds the shared strings as its first texts.
void readSheet(Package &package, const QString &part, quint32 sharedCount, SheetTable &table);

} // namespace xlsx
