#include "render/LabelText.h"

#include "render/FontLocator.h"
#include "raster/GreyImage.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

void drawLine(QImage &grey, const QString &text, QPoint topLeft, const QFont &font, const QRect *clip)
{
    QPainter painter(&grey);
    if (clip)
        painter.setClipRect(*clip);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setPen(QColor(0, 0, 0));
    painter.setFont(font);
    painter.drawText(QPointF(topLeft.x(), topLeft.y() + QFontMetricsF(font).ascent()), text);
}

// Everything the text may touch when its line starts at (0, 0): the advance and line height, and
// the glyphs as laid out (stacked marks can reach far above and below the line), with a margin.
QRect reachOf(const QString &text, const QFont &font)
{
    const QFontMetricsF metrics(font);
    QRectF reach(0, 0, metrics.horizontalAdvance(text), metrics.height());
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    if (line.isValid()) {
        // The layout puts its own baseline at line.ascent(); the drawn line has it at the ascent.
        const QPointF shift(0, metrics.ascent() - line.ascent());
        for (const QGlyphRun &run : line.glyphRuns())
            reach |= run.boundingRect().translated(shift);
    }
    const int margin = font.pixelSize() + 2;
    return reach.toAlignedRect().adjusted(-margin, -margin, margin, margin);
}

// The box of every pixel that drawing the text touches, its line starting at (0, 0): the text
// is drawn on a white scratch image exactly as it will be drawn on the sheet.
QRect inkOf(const QString &text, const QFont &font)
{
    const QRect reach = reachOf(text, font);
    QImage scratch(reach.size(), QImage::Format_Grayscale8);
    scratch.fill(255);
    drawLine(scratch, text, -reach.topLeft(), font, nullptr);
    const int width = scratch.width();
    int left = width, right = -1, top = -1, bottom = -1;
    for (int y = 0; y < scratch.height(); ++y) {
        const uchar *row = scratch.constScanLine(y);
        int first = 0;
        while (first < width && row[first] == 255)
            ++first;
        if (first == width)
            continue;
        int last = width - 1;
        while (row[last] == 255)
            --last;
        left = std::min(left, first);
        right = std::max(right, last);
        if (top < 0)
            top = y;
        bottom = y;
    }
    if (top < 0)
        return QRect();
    return QRect(QPoint(left, top), QPoint(right, bottom)).translated(reach.topLeft());
}

bool insideEdges(const QRect &ink, const QRect &area, Qt::Edges edges)
{
    return !((edges & Qt::RightEdge) && ink.right() > area.right())
           && !((edges & Qt::LeftEdge) && ink.left() < area.left())
           && !((edges & Qt::TopEdge) && ink.top() < area.top())
           && !((edges & Qt::BottomEdge) && ink.bottom() > area.bottom());
}

} // namespace

void drawTextLine(QImage &grey, const QString &text, QPoint topLeft, int pixelSize)
{
    const QFont font = FontLocator::labelFont(pixelSize);
    if (text.isEmpty())
        return;
    drawLine(grey, text, topLeft, font, nullptr);
}

TextFit fitText(const QString &text, const TextBox &box, int pixelSize)
{
    const int floor = std::min(kTextFloorPixelSize, pixelSize);
    int endFits = 0; // the largest size whose ink ends inside the box
    int size = pixelSize;
    while (size >= floor) {
        const QRect ink = inkOf(text, FontLocator::labelFont(size)).translated(box.start);
        if (ink.isNull() || insideEdges(ink, box.area, box.fitEdges))
            return {size, true};
        const bool endInside = ink.right() <= box.area.right();
        if (endInside && endFits == 0)
            endFits = size;
        int next = size - 1;
        if (!endInside) {
            // The width grows with the size: skip the sizes that are clearly still too long,
            // keeping two sizes of room for hinting.
            const double room = box.area.right() + 1 - box.start.x();
            const double length = ink.right() + 1 - box.start.x();
            if (room > 0)
                next = std::min(next, int(std::floor(size * room / length)) + 2);
        }
        size = next;
    }
    return {endFits ? endFits : floor, false};
}

TextFit drawTextInBox(QImage &grey, const QString &text, const TextBox &box, int pixelSize)
{
    FontLocator::labelFont(pixelSize); // a missing font is an error even for an empty text
    if (text.isEmpty())
        return {pixelSize, true};
    const TextFit fit = box.fitEdges ? fitText(text, box, pixelSize) : TextFit{pixelSize, true};
    drawLine(grey, text, box.start, FontLocator::labelFont(fit.pixelSize), &box.area);
    return fit;
}

QImage verticalTextStrip(const QString &text, TextFit *fit)
{
    QImage strip(kVerticalStripWidth, kVerticalStripHeight, QImage::Format_Grayscale8);
    strip.fill(255);
    const TextFit drawn = drawTextInBox(strip, text, {QPoint(0, 0), strip.rect(), Qt::RightEdge},
                                        kVerticalStripPixelSize);
    if (fit)
        *fit = drawn;
    return turnGrey(strip, 90);
}

SheetLine sheetLine(QPoint start, QSize canvas)
{
    constexpr Qt::Edges kFitted = Qt::RightEdge | Qt::TopEdge | Qt::BottomEdge;
    if (start == text_cell_pos)
        return {{start, kCellLineArea, kFitted}, QStringLiteral("cell text")};
    if (start == text_userinfo_pos)
        return {{start, kUserInfoLineArea, kFitted}, QStringLiteral("user info text")};
    return {{start, QRect(QPoint(0, 0), canvas), Qt::Edges()}, QStringLiteral("text")};
}
