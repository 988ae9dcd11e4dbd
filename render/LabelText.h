#pragma once

#include <QImage>
#include <QPoint>
#include <QString>

// Text on label sheets, in the label font (FontLocator), black and anti-aliased.

// Draws text straight onto a grey image as one left-aligned line: topLeft.x() is where the text
// starts, topLeft.y() the top of the line (the font's ascender line). No box is painted behind it.
void drawTextLine(QImage &grey, const QString &text, QPoint topLeft, int pixelSize);

// The vertical strip: a white 85 x 20 strip with text at 16 px from its top-left corner (cut off
// at the right end), turned a quarter counter-clockwise. The result is 20 x 85; the text reads
// from bottom to top with the tops of the letters facing left.
QImage verticalTextStrip(const QString &text);

inline constexpr int kVerticalStripWidth = 85;
inline constexpr int kVerticalStripHeight = 20;
inline constexpr int kVerticalStripPixelSize = 16;
