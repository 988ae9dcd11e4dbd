#pragma once

#include "data/CellValue.h"

#include <QChar>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <stdexcept>

namespace xlsx {
class SheetTable;
}

// A workbook that cannot be opened or read, a missing sheet, or an area outside the sheet.
class ReadExcelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Read access to one worksheet of a workbook: .xlsx, .ods or delimited text (see data/sheetKinds.h).
//
// One sheet is open at a time for the whole process: constructing a reader loads the named
// sheet and makes it the one that every reader, earlier ones included, reads from. A failed
// construction leaves the previously opened sheet in place. Reads are safe from any thread.
//
// The sheet is the rectangle from row 1 and column A through the last row and column holding a
// cell with a value (a cell that carries only a style does not count). Rows and columns are
// zero-based. Reading a row, column or cell outside the sheet yields empty texts.
class ReadExcel {
public:
    // Throws ReadExcelError when the workbook cannot be opened or read, or has no such sheet.
    ReadExcel(const QString &file_name, const QString &sheet_name);

    int get_number_of_rows() const;
    int get_number_of_cols() const;
    QVector<CellValue> get_value_of_row(int row_index) const;
    QVector<CellValue> get_value_of_col(int col_index) const;
    CellValue get_value_of_cell(int row_index, int col_index) const;

    // Stretches [start, end) of a row or column, cut at the end of the data; never fail.
    QVector<CellValue> get_title_of_row(int row_index, int col_start_index, int col_end_index) const;
    QVector<CellValue> get_title_of_col(int col_index, int row_start_index, int row_end_index) const;

    QVector<QVector<CellValue>> get_all_content() const;

    // What reading the file found beside the cells (a text file's ragged rows, a kind its name
    // does not match), one line each; errors or warnings.
    QStringList get_notes(bool errors) const;

    // Rows [row_start, row_end) by columns [col_start, col_end); every index must lie inside the
    // sheet, otherwise ReadExcelError.
    QVector<QVector<CellValue>> get_value_of_area(int row_start_index, int row_end_index,
                                                  int col_start_index, int col_end_index) const;

    // The sheet this reader's construction loaded, even after another reader opened another.
    std::shared_ptr<const xlsx::SheetTable> loadedSheet() const { return m_loaded; }

private:
    std::shared_ptr<const xlsx::SheetTable> m_loaded;
};

// The delimiter of delimited text files for the whole process: comma, semicolon or tab, or 0
// (the default) to detect it in each file.
void setTextDelimiter(QChar delimiter);
// "comma", "semicolon", "tab" or the character itself -> the delimiter; 0 for anything else.
QChar textDelimiterNamed(const QString &name);

// Loads one sheet for a reader of its own, without making it the process's open sheet, so that
// reading it never disturbs a batch pass. Throws ReadExcelError as the ReadExcel constructor does.
std::shared_ptr<const xlsx::SheetTable> loadSheetTable(const QString &file_name, const QString &sheet_name);
