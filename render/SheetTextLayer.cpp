#include "render/SheetTextLayer.h"

#include "core/DrawnText.h"
#include "output/PdfWriter.h"
#include "render/FontLocator.h"
#include "render/SheetLayout.h"

#include <QFontMetricsF>

#include <algorithm>
#include <exception>

namespace {

// Points per pixel of the working canvas: enlarged four times onto the 300 dpi page.
constexpr double kPointsPerPixel = double(kPageSize.width()) / kWorkingSize.width() * 72.0
                                   / PdfWriter::kDefaultDpi;
constexpr double kPageHeight = kWorkingSize.height() * kPointsPerPixel;
// Where a text of the label font at pixelSize has its baseline below the top of its line, and
// how long it is, in pixels of the working canvas; at most room long (a text too long for its
// box is drawn smaller). Measured, not drawn: a few microseconds.
struct Extent {
    double ascent;
    double length;
};

Extent extentOf(const QString &text, int pixelSize, double room)
{
    try {
        const QFontMetricsF metrics(FontLocator::labelFont(pixelSize));
        return {metrics.ascent(), std::min(room, metrics.horizontalAdvance(text))};
    } catch (const std::exception &) {
        return {0.905 * pixelSize, 0}; // the font's usual ascent; its own widths
    }
}

// A line drawn from the top-left corner topLeft at pixelSize, reading left to right, within area.
PdfTextRun horizontal(const QString &text, QPoint topLeft, const QRect &area, int pixelSize)
{
    const Extent extent = extentOf(text, pixelSize, area.right() + 1 - topLeft.x());
    const double baseline = topLeft.y() + extent.ascent;
    return {text, QPointF(topLeft.x() * kPointsPerPixel, kPageHeight - baseline * kPointsPerPixel),
            pixelSize * kPointsPerPixel, 0, extent.length * kPointsPerPixel};
}

// The vertical strip whose box starts at topLeft: its text reads bottom to top, the tops of
// the letters facing left, from the strip's bottom end.
PdfTextRun vertical(const QString &text, QPoint topLeft)
{
    const Extent extent = extentOf(text, kVerticalStripPixelSize, kVerticalStripWidth);
    const double baseline = topLeft.x() + extent.ascent;
    const double start = topLeft.y() + kVerticalStripWidth;
    return {text, QPointF(baseline * kPointsPerPixel, kPageHeight - start * kPointsPerPixel),
            kVerticalStripPixelSize * kPointsPerPixel, 1, extent.length * kPointsPerPixel};
}

} // namespace

// What the sheet shows of each text (SheetCanvas draws the same): line breaks and tabs as spaces.
PdfPageText sheetTextLayer(const LabelSheet &sheet)
{
    using DrawnText::asDrawn;
    PdfPageText page;
    page.title = sheet.label.isEmpty() ? sheet.cellInfo : sheet.label + QStringLiteral(": ") + sheet.cellInfo;
    page.runs.append(horizontal(asDrawn(sheet.cellInfo), text_cell_pos, kCellLineArea, kSheetTextPixelSize));
    if (sheet.userInfo && !sheet.userInfo->isEmpty())
        page.runs.append(
            horizontal(asDrawn(*sheet.userInfo), text_userinfo_pos, kUserInfoLineArea, kSheetTextPixelSize));
    page.runs.append(vertical(asDrawn(sheet.bottleInfo), text_bot_pos));
    return page;
}
