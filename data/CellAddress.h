#pragma once

#include <QString>

// How a worksheet names its columns and cells in every message, finding and JSON field.

// "A" for column 0, "B" for 1, "AA" for 26 (zero-based).
QString columnName(int col);

// "B7" for row 6, column 1 (zero-based).
QString cellAddress(int row, int col);
