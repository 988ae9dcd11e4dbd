#include "print/SheetPlacement.h"

#include <cmath>

namespace {

// Rounding of sizes given in hundredths of millimetres must not make a sheet too large.
constexpr double kFitTolerance = 0.05 * kPointsPerMm;

bool fits(QSizeF sheet, QSizeF area)
{
    return sheet.width() <= area.width() + kFitTolerance && sheet.height() <= area.height() + kFitTolerance;
}

QSizeF turnedSize(QSizeF size)
{
    return {size.height(), size.width()};
}

// The sheet's own space to "reading" space: origin at its top-left corner, y down, then the
// calibration's stretch and move.
QTransform readingWithCalibration(QSizeF sheet, const PrinterCalibration &c)
{
    const QTransform down(1, 0, 0, -1, 0, sheet.height());
    const QTransform calibrate(c.scaleXPercent / 100, 0, 0, c.scaleYPercent / 100, c.offsetXMm * kPointsPerMm,
                               c.offsetYMm * kPointsPerMm);
    return down * calibrate;
}

// Reading space onto the paper with the sheet's top-left corner at (left, top) from the paper's
// top-left corner.
QTransform upright(const Paper &paper, double left, double top)
{
    return QTransform(1, 0, 0, -1, left, paper.size.height() - top);
}

// Reading space onto the paper turned a quarter counter-clockwise: the sheet's x runs up the
// paper, its y (down the sheet) to the right, its top-left corner at (left, bottom) from the
// paper's bottom-left corner.
QTransform quarterTurned(double left, double bottom)
{
    return QTransform(0, 1, 1, 0, left, bottom);
}

} // namespace

bool sameSize(QSizeF a, QSizeF b)
{
    return std::abs(a.width() - b.width()) < kSameSizeTolerance && std::abs(a.height() - b.height()) < kSameSizeTolerance;
}

std::optional<SheetPlacement> placeSheet(QSizeF sheet, const Paper &paper, const PrinterCalibration &calibration)
{
    const QTransform reading = readingWithCalibration(sheet, calibration);
    SheetPlacement placement;
    if (sameSize(sheet, paper.size)) {
        placement.ownSize = true;
        placement.toPaper = reading * upright(paper, 0, 0);
    } else if (sameSize(turnedSize(sheet), paper.size)) {
        placement.ownSize = placement.turned = true;
        placement.toPaper = reading * quarterTurned(0, 0);
    } else if (fits(sheet, paper.printable())) {
        placement.toPaper = reading * upright(paper, paper.left, paper.top);
        placement.cornerFromEdges = {paper.left, paper.top};
    } else if (fits(turnedSize(sheet), paper.printable())) {
        placement.turned = true;
        placement.toPaper = reading * quarterTurned(paper.left, paper.bottom);
        // Held so that the sheet reads upright, the paper's bottom edge is on the left.
        placement.cornerFromEdges = {paper.bottom, paper.left};
    } else {
        return std::nullopt;
    }
    return placement;
}

QMarginsF overflow(QSizeF sheet, const Paper &paper, const SheetPlacement &placement)
{
    // PDF space: y up, so the paper's top edge is the area's largest y.
    const QRectF box = placement.toPaper.mapRect(QRectF(QPointF(0, 0), sheet));
    const QRectF area = placement.ownSize ? QRectF(QPointF(0, 0), paper.size)
                                          : QRectF(QPointF(paper.left, paper.bottom), paper.printable());
    const auto past = [](double v) { return v > kFitTolerance ? v : 0.0; };
    return {past(area.left() - box.left()), past(box.bottom() - area.bottom()), past(box.right() - area.right()),
            past(area.top() - box.top())};
}

QString sizeInMm(QSizeF points, int decimals)
{
    return QStringLiteral("%1 x %2 mm")
        .arg(QString::number(points.width() / kPointsPerMm, 'f', decimals),
             QString::number(points.height() / kPointsPerMm, 'f', decimals));
}
