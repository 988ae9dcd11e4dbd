// The one way a cell is named: column letters, then the row number counted from 1.
#include "data/CellAddress.h"
#include "data/xlsxText.h"

#include <gtest/gtest.h>

namespace {

struct AddressCase {
    int row;
    int col;
    const char *address;
};

TEST(CellAddress, NamesTheCellAsASpreadsheetDoes)
{
    // Column letters have no zero digit, so Z (25) is followed by AA (26), and ZZ (26 + 26 * 26 -
    // 1 = 701) by AAA. The last entry is the bottom right cell of an .xlsx sheet.
    const AddressCase cases[] = {
        {0, 0, "A1"},   {6, 1, "B7"},     {8, 7, "H9"},      {0, 25, "Z1"},
        {0, 26, "AA1"}, {9, 27, "AB10"},  {0, 701, "ZZ1"},   {0, 702, "AAA1"},
        {1048575, 16383, "XFD1048576"},
    };
    for (const AddressCase &c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(cellAddress(c.row, c.col), QLatin1String(c.address));
        // Starting from -1, an index that parseCellRef left unset could not pass for 0.
        int row = -1;
        int col = -1;
        ASSERT_TRUE(xlsx::parseCellRef(QString::fromLatin1(c.address), row, col));
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(col, c.col);
        EXPECT_TRUE(cellAddress(c.row, c.col).startsWith(columnName(c.col)));
    }
}

} // namespace
