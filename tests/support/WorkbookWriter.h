#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// Writes label workbooks with libxlsxwriter: sheet "barcode_data" (or another name), two header
// rows, then one row per label with the values of columns B to H as text (an empty value leaves
// its cell empty).
struct LabelRow {
    QStringList values; // seven texts, columns B to H
};

void writeLabelWorkbook(const QString &path, const QVector<LabelRow> &rows,
                        const QString &sheetName = QStringLiteral("barcode_data"));

// n valid rows: sample IDs built from the row index, so every row's label strings differ.
QVector<LabelRow> validRows(int n);
