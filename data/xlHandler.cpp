/*
 * Loads worksheets and answers reads by row, column, cell or area. loadSheetTable passes the
 * process-wide delimiter to loadAnySheet and turns a missing sheet, a format fault or a lack of
 * memory into a ReadExcelError that names the workbook. The getters of ReadExcel go through
 * openSheet to the shared table, not to the table their own construction loaded, so two getter
 * calls in a row can see different sheets if another reader is constructed in between.
 */
#include "data/xlHandler.h"

#include "data/xlsxSheet.h"
#include "data/sheetKinds.h"
#include "data/xlsxWorkbook.h"

#include <atomic>

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>

namespace {

// The one open sheet of the process. Readers take a reference under the lock and read the
// immutable table without it, so a construction on another thread never tears a read.
std::mutex g_mutex;
std::shared_ptr<const xlsx::SheetTable> g_sheet;
std::atomic<char16_t> g_delimiter{0};

// Returns a counted copy of the pointer, so a caller that keeps it can go on reading after another
// construction has replaced g_sheet.
std::shared_ptr<const xlsx::SheetTable> openSheet()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_sheet)
        throw ReadExcelError("No workbook sheet is open");
    return g_sheet;
}

ReadExcelError openError(const QString &file_name, const QString &reason)
{
    return ReadExcelError(QStringLiteral("Cannot open workbook \"%1\": %2").arg(file_name, reason).toStdString());
}

// Clamps [start, end) to the list before cutting: of 10 values, -2 to 15 gives all 10, and 12 to
// 15 gives none.
template <typename T>
QVector<T> stretch(const QVector<T> &all, int start, int end)
{
    start = std::max(start, 0);
    end = std::min(end, int(all.size()));
    // Also keeps a negative length from mid(), which takes -1 as "up to the end": 5 to 4 would
    // otherwise return the tail.
    if (start >= end)
        return {};
    return all.mid(start, end - start);
}

} // namespace

std::shared_ptr<const xlsx::SheetTable> loadSheetTable(const QString &file_name, const QString &sheet_name)
{
    try {
        return xlsx::loadAnySheet(file_name, sheet_name, QChar(g_delimiter.load()));
    } catch (const xlsx::MissingSheetError &) {
        throw ReadExcelError(
            QStringLiteral("Workbook \"%1\" has no sheet \"%2\"").arg(file_name, sheet_name).toStdString());
    } catch (const xlsx::FormatError &e) {
        throw openError(file_name, QString::fromStdString(e.what()));
    } catch (const std::bad_alloc &) {
        throw openError(file_name, QStringLiteral("not enough memory to read it"));
    }
}

// Affects later loads; the sheet that is already open is not read again.
void setTextDelimiter(QChar delimiter)
{
    g_delimiter = delimiter.unicode();
}

// The match is case-sensitive. The null QChar for an unknown name equals the "detect" setting, so
// a caller must test for it before passing the result to setTextDelimiter.
QChar textDelimiterNamed(const QString &name)
{
    if (name == QLatin1String("comma") || name == QLatin1String(","))
        return QLatin1Char(',');
    if (name == QLatin1String("semicolon") || name == QLatin1String(";"))
        return QLatin1Char(';');
    if (name == QLatin1String("tab") || name == QLatin1String("\t"))
        return QLatin1Char('\t');
    return QChar();
}

// The file is loaded in the initialiser, before the lock is taken, so a slow load does not block
// reads on other threads.
ReadExcel::ReadExcel(const QString &file_name, const QString &sheet_name)
    : m_loaded(loadSheetTable(file_name, sheet_name))
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_sheet = m_loaded;
}

int ReadExcel::get_number_of_rows() const
{
    return openSheet()->rows();
}

int ReadExcel::get_number_of_cols() const
{
    return openSheet()->cols();
}

QVector<CellValue> ReadExcel::get_value_of_row(int row_index) const
{
    return openSheet()->row(row_index);
}

QVector<CellValue> ReadExcel::get_value_of_col(int col_index) const
{
    return openSheet()->column(col_index);
}

CellValue ReadExcel::get_value_of_cell(int row_index, int col_index) const
{
    return openSheet()->cell(row_index, col_index);
}

QVector<CellValue> ReadExcel::get_title_of_row(int row_index, int col_start_index, int col_end_index) const
{
    return stretch(get_value_of_row(row_index), col_start_index, col_end_index);
}

QVector<CellValue> ReadExcel::get_title_of_col(int col_index, int row_start_index, int row_end_index) const
{
    return stretch(get_value_of_col(col_index), row_start_index, row_end_index);
}

QVector<QVector<CellValue>> ReadExcel::get_all_content() const
{
    // One reference serves the whole loop, so the rows come from one sheet even if another is
    // opened meanwhile.
    const auto sheet = openSheet();
    QVector<QVector<CellValue>> rows;
    rows.reserve(sheet->rows());
    for (int r = 0; r < sheet->rows(); ++r)
        rows.append(sheet->row(r));
    return rows;
}

QStringList ReadExcel::get_notes(bool errors) const
{
    QStringList lines;
    for (const xlsx::SheetNote &note : openSheet()->notes()) {
        if (note.error == errors)
            lines << note.message;
    }
    return lines;
}

QVector<QVector<CellValue>> ReadExcel::get_value_of_area(int row_start_index, int row_end_index,
                                                         int col_start_index, int col_end_index) const
{
    const auto sheet = openSheet();
    const bool noRows = row_start_index >= row_end_index;
    const bool noCols = col_start_index >= col_end_index;
    // End indices are exclusive and may equal the sheet's size: with 10 rows, 8 to 10 passes and 8
    // to 11 throws. An empty row range passes whatever the columns are and gives an empty area; an
    // empty column range gives one empty list per row.
    if ((!noRows && (row_start_index < 0 || row_end_index > sheet->rows()))
        || (!noRows && !noCols && (col_start_index < 0 || col_end_index > sheet->cols())))
        throw ReadExcelError(QStringLiteral("The area of rows %1 to %2 and columns %3 to %4 lies outside the "
                                            "sheet of %5 rows and %6 columns")
                                 .arg(row_start_index).arg(row_end_index).arg(col_start_index)
                                 .arg(col_end_index).arg(sheet->rows()).arg(sheet->cols())
                                 .toStdString());
    QVector<QVector<CellValue>> area;
    for (int r = row_start_index; r < row_end_index; ++r)
        area.append(stretch(sheet->row(r), col_start_index, col_end_index));
    return area;
}
