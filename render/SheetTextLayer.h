#pragma once

#include "output/PdfTextLayer.h"
#include "render/LabelSheet.h"

// The searchable text of a label sheet's PDF page: the cell string over the cell line, the
// user information over its line and the bottle string along the bottle's vertical strip, each
// where the sheet shows it, and the page's outline entry: "Row 5: 3A123001001AXXXX" (the sheet's
// label and its cell string), or the cell string alone for a sheet without a label.
PdfPageText sheetTextLayer(const LabelSheet &sheet);
