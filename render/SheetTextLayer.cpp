#include "render/SheetTextLayer.h"

#include "core/DrawnText.h"
#include "output/PdfWriter.h"
#include "render/FontLocator.h"
#include "render/SheetLayout.h"

#include <QFontMetricsF>
#include <QVector>

#include <fribidi.h>

#include <algorithm>
#include <exception>
#include <vector>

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

bool hasRightToLeft(const QVector<uint> &characters)
{
    for (const uint c : characters) {
        switch (QChar::direction(char32_t(c))) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirRLI:
            return true;
        default:
            break;
        }
    }
    return false;
}

// The text in the order the line shows its characters, left to right, by the Unicode
// bidirectional algorithm (FriBidi) on a left-to-right line, as QPainter draws it: the letters of
// right-to-left words reversed, digits among them not, combining marks before their letters as
// the reversal leaves them. Readers of the layer expect this order and turn it back into the
// typed one. A text without right-to-left characters is its own visual order.
QString visualOrder(const QString &text)
{
    const QVector<uint> logical = text.toUcs4();
    if (!hasRightToLeft(logical))
        return text;
    const FriBidiStrIndex length = FriBidiStrIndex(logical.size());
    const auto *characters = reinterpret_cast<const FriBidiChar *>(logical.constData());
    std::vector<FriBidiCharType> types(logical.size());
    std::vector<FriBidiBracketType> brackets(logical.size());
    std::vector<FriBidiLevel> levels(logical.size());
    std::vector<FriBidiStrIndex> map(logical.size());
    fribidi_get_bidi_types(characters, length, types.data());
    fribidi_get_bracket_types(characters, length, types.data(), brackets.data());
    FriBidiParType direction = FRIBIDI_PAR_LTR;
    if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length, &direction, levels.data()))
        return text;
    for (FriBidiStrIndex i = 0; i < length; ++i)
        map[size_t(i)] = i;
    if (!fribidi_reorder_line(0, types.data(), length, 0, direction, levels.data(), nullptr, map.data()))
        return text;
    QVector<uint> visual;
    visual.reserve(logical.size());
    for (const FriBidiStrIndex index : map)
        visual.append(logical[index]);
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(visual.constData()), int(visual.size()));
}

// A line drawn from the top-left corner topLeft at pixelSize, reading left to right, within area.
PdfTextRun horizontal(const QString &text, QPoint topLeft, const QRect &area, int pixelSize)
{
    const Extent extent = extentOf(text, pixelSize, area.right() + 1 - topLeft.x());
    const double baseline = topLeft.y() + extent.ascent;
    return {visualOrder(text), QPointF(topLeft.x() * kPointsPerPixel, kPageHeight - baseline * kPointsPerPixel),
            pixelSize * kPointsPerPixel, 0, extent.length * kPointsPerPixel};
}

// The vertical strip whose box starts at topLeft: its text reads bottom to top, the tops of
// the letters facing left, from the strip's bottom end.
PdfTextRun vertical(const QString &text, QPoint topLeft)
{
    const Extent extent = extentOf(text, kVerticalStripPixelSize, kVerticalStripWidth);
    const double baseline = topLeft.x() + extent.ascent;
    const double start = topLeft.y() + kVerticalStripWidth;
    return {visualOrder(text), QPointF(baseline * kPointsPerPixel, kPageHeight - start * kPointsPerPixel),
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
