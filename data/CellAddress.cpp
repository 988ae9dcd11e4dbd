/*
 * Builds spreadsheet-style names from zero-based indexes.
 */
#include "data/CellAddress.h"

QString columnName(int col)
{
    QString letters;
    // No digit stands for zero: column 27 gives B, then A, so "AB".
    for (int c = col + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(QLatin1Char('A').unicode() + (c - 1) % 26));
    return letters;
}

QString cellAddress(int row, int col)
{
    return columnName(col) + QString::number(row + 1);
}
