#pragma once

#include "core/LabelFields.h"

#include <QString>
#include <QStringList>

#include <optional>

// One label: its seven values as Batch Mode takes them (each cell converted and padded by its
// column's rule), and the three strings its sheet shows. A workbook row that Batch Mode refuses
// names its refused cells instead of being drawn.
struct LabelRow {
    int sheetRow = 0;         // as a spreadsheet numbers it (3 is the first data row); 0: a single label
    LabelValues values;       // after padding
    bool hasUserInfo = false; // the user-information line is drawn (a workbook cell holding text)
    QStringList refusedCells; // "B7", "D7" (or "line 7, field 2"); empty when the row can be drawn

    // A single label: the seven values as typed, the user-information line always drawn.
    static LabelRow single(const LabelValues &values);

    // The cell label string: sample ID, method ID, OP and user code run together.
    QString cellInfo() const;
    // The bottle label string: sample ID and user code.
    QString bottleInfo() const;
    // The user-information line; none when the row has no user-information text.
    std::optional<QString> userInfo() const;

    bool operator==(const LabelRow &other) const = default;
};
