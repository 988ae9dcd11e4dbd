#include "render/SheetTextLayer.h"

#include "output/PdfWriter.h"
#include "render/SheetLayout.h"

namespace {

// Points per pixel of the working canvas: enlarged four times onto the 300 dpi page.
constexpr double kPointsPerPixel = double(kPageSize.width()) / kWorkingSize.width() * 72.0
                                   / PdfWriter::kDefaultDpi;
constexpr double kPageHeight = kWorkingSize.height() * kPointsPerPixel;
// The label font's ascent (Liberation Sans) in ems: from the top of a line to its baseline.
constexpr double kAscent = 0.905;

// A line drawn from the top-left corner topLeft at pixelSize, reading left to right.
PdfTextRun horizontal(const QString &text, QPoint topLeft, int pixelSize)
{
    const double baseline = topLeft.y() + kAscent * pixelSize;
    return {text, QPointF(topLeft.x() * kPointsPerPixel, kPageHeight - baseline * kPointsPerPixel),
            pixelSize * kPointsPerPixel, 0};
}

// The vertical strip whose box starts at topLeft: its text reads bottom to top, the tops of
// the letters facing left, from the strip's bottom end.
PdfTextRun vertical(const QString &text, QPoint topLeft)
{
    const double baseline = topLeft.x() + kAscent * kVerticalStripPixelSize;
    const double start = topLeft.y() + kVerticalStripWidth;
    return {text, QPointF(baseline * kPointsPerPixel, kPageHeight - start * kPointsPerPixel),
            kVerticalStripPixelSize * kPointsPerPixel, 1};
}

} // namespace

PdfPageText sheetTextLayer(const LabelSheet &sheet)
{
    PdfPageText page;
    page.title = sheet.label.isEmpty() ? sheet.cellInfo : sheet.label + QStringLiteral(": ") + sheet.cellInfo;
    page.runs.append(horizontal(sheet.cellInfo, text_cell_pos, kSheetTextPixelSize));
    if (sheet.userInfo && !sheet.userInfo->isEmpty())
        page.runs.append(horizontal(*sheet.userInfo, text_userinfo_pos, kSheetTextPixelSize));
    page.runs.append(vertical(sheet.bottleInfo, text_bot_pos));
    return page;
}
