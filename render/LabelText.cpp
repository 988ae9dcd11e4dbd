#include "render/LabelText.h"

#include "render/FontLocator.h"
#include "render/GreyImage.h"

#include <QFontMetricsF>
#include <QPainter>

void drawTextLine(QImage &grey, const QString &text, QPoint topLeft, int pixelSize)
{
    const QFont font = FontLocator::labelFont(pixelSize);
    if (text.isEmpty())
        return;
    QPainter painter(&grey);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setPen(QColor(0, 0, 0));
    painter.setFont(font);
    painter.drawText(QPointF(topLeft.x(), topLeft.y() + QFontMetricsF(font).ascent()), text);
}

QImage verticalTextStrip(const QString &text)
{
    QImage strip(kVerticalStripWidth, kVerticalStripHeight, QImage::Format_Grayscale8);
    strip.fill(255);
    drawTextLine(strip, text, QPoint(0, 0), kVerticalStripPixelSize);
    return turnGrey(strip, 90);
}
