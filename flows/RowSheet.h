#pragma once

#include "data/LabelRow.h"
#include "render/LabelSheet.h"

// What the sheet of a label row shows: its three label strings, named "Row 5" after its sheet
// row in status lines and errors (a single label, row 0, goes without a name).
LabelSheet labelSheet(const LabelRow &row);
