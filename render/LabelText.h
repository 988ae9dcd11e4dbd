#pragma once

#include "render/SheetLayout.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

// Text on label sheets, in the label font (FontLocator), black and anti-aliased.

// Draws text straight onto a grey image as one left-aligned line: topLeft.x() is where the text
// starts, topLeft.y() the top of the line (the font's ascender line). No box is painted behind it.
void drawTextLine(QImage &grey, const QString &text, QPoint topLeft, int pixelSize);

// The smallest size a label text is drawn at, in pixels of the 690 x 500 working canvas: 36 px on
// the 300 dpi page, an em of 3 mm (about 8.6 pt). Nine CJK characters still fill a vertical strip.
inline constexpr int kTextFloorPixelSize = 9;

// Where a text may show. start: x where the line begins, y the top of the line. area: the text's
// ink never leaves it; what would is cut off. fitEdges: the edges of area for which the text is
// drawn smaller rather than cut (the end of the line always; never its start).
struct TextBox {
    QPoint start;
    QRect area;
    Qt::Edges fitEdges;
};

// The size a text is drawn at in its box; whole is false when the text is cut at a fitting edge.
struct TextFit {
    int pixelSize = 0;
    bool whole = true;
};

// The largest size from pixelSize down to kTextFloorPixelSize at which the text's ink, as
// QPainter draws it (fallback fonts, glyph overhangs and marks included), stays inside the box's
// fitting edges. When none does, the text is not whole: the largest size whose ink still ends
// inside the box, or else the floor.
TextFit fitText(const QString &text, const TextBox &box, int pixelSize);

// Draws text as drawTextLine does, at its fitted size and cut off at box.area.
TextFit drawTextInBox(QImage &grey, const QString &text, const TextBox &box, int pixelSize);

// The vertical strip: a white 85 x 20 strip with text from its top-left corner at 16 px, or
// smaller down to the floor so that it ends inside the strip (cut off at the strip's end only
// when even the floor is too long), turned a quarter counter-clockwise. The result is 20 x 85;
// the text reads from bottom to top with the tops of the letters facing left. fit, when given,
// receives the size drawn at and whether the text is whole.
QImage verticalTextStrip(const QString &text, TextFit *fit = nullptr);

// A horizontal text of the label sheet: its box and what the operator calls it.
struct SheetLine {
    TextBox box;
    QString name;
};

// The line that starts at start: the cell line and the user-information line get their areas
// above; any other start gets the whole canvas (cut off at its edges, never made smaller).
SheetLine sheetLine(QPoint start, QSize canvas);
