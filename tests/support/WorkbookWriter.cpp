#include "WorkbookWriter.h"

#include <xlsxwriter.h>

#include <stdexcept>

void writeLabelWorkbook(const QString &path, const QVector<LabelRow> &rows, const QString &sheetName)
{
    lxw_workbook *workbook = workbook_new(path.toUtf8().constData());
    if (!workbook)
        throw std::runtime_error("cannot create workbook " + path.toStdString());
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, sheetName.toUtf8().constData());
    worksheet_write_string(sheet, 0, 0, "Barcode data", nullptr);
    const char *captions[] = {"No.", "Cell sample ID", "Method ID", "OP", "Cell user",
                              "Bottle sample ID", "Bottle user", "User info"};
    for (int c = 0; c < 8; ++c)
        worksheet_write_string(sheet, 1, lxw_col_t(c), captions[c], nullptr);
    for (int r = 0; r < rows.size(); ++r) {
        const lxw_row_t row = lxw_row_t(r + 2);
        worksheet_write_number(sheet, row, 0, r + 1, nullptr);
        for (int c = 0; c < rows[r].values.size() && c < 7; ++c) {
            const QByteArray text = rows[r].values[c].toUtf8();
            if (!text.isEmpty())
                worksheet_write_string(sheet, row, lxw_col_t(c + 1), text.constData(), nullptr);
        }
    }
    if (workbook_close(workbook) != LXW_NO_ERROR)
        throw std::runtime_error("cannot write workbook " + path.toStdString());
}

QVector<LabelRow> validRows(int n)
{
    QVector<LabelRow> rows;
    for (int i = 0; i < n; ++i) {
        const QString id = QStringLiteral("3A%1").arg(i, 6, 10, QLatin1Char('0'));
        const QString bottle = QStringLiteral("B7%1").arg(i, 6, 10, QLatin1Char('0'));
        rows.append({{id, QStringLiteral("001"), QStringLiteral("A"), QStringLiteral("XY"), bottle,
                      QStringLiteral("Y"), QStringLiteral("Row %1").arg(i + 1)}});
    }
    return rows;
}
