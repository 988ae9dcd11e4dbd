#pragma once

#include "bin/PrinterCalibration.h"

#include <QMarginsF>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <optional>

// Lengths here are PDF points (1/72 inch) unless a name says mm.
inline constexpr double kPointsPerMm = 72.0 / 25.4;

// The label sheet: 2760 x 2000 pixels at 300 dpi, 233.68 x 169.33 mm.
inline constexpr QSizeF kLabelSheetSize{2760 * 72.0 / 300, 2000 * 72.0 / 300};

// A paper as the printer offers it: its size as the printer feeds it and the margins it cannot
// print on.
struct Paper {
    QString media; // the printer's name for it, "iso_a4_210x297mm"
    QString label; // for people: "A4 (210 x 297 mm)"
    QSizeF size;   // width across the feed, length along it
    double left = 0, right = 0, top = 0, bottom = 0;

    QSizeF printable() const { return {size.width() - left - right, size.height() - top - bottom}; }
};

// Where a sheet goes on the paper. The sheet keeps its true size: it lies at the top left of the
// printable area, turned a quarter turn counter-clockwise when only that way fits (its top then
// runs along the paper's left edge), or fills a paper of its own size. The printer's calibration
// stretches it from its top-left corner and then moves it.
struct SheetPlacement {
    // From the sheet's own space (origin at its bottom-left corner, y up, as in PDF) to the
    // paper's (the same, of the paper).
    QTransform toPaper;
    bool turned = false;
    bool ownSize = false; // the paper has the sheet's size (either way round): no margins apply
    // Where the sheet's top-left corner lies from the paper's left and top edges, with the paper
    // held so that the sheet reads upright; before calibration.
    QPointF cornerFromEdges;
};

// Two sizes are the same paper when they differ by less than this.
inline constexpr double kSameSizeTolerance = 0.5 * kPointsPerMm;

bool sameSize(QSizeF a, QSizeF b);

// The placement of a sheet of the given size, or nothing when it fits neither way round on the
// printable area (and the paper is not of its size either).
std::optional<SheetPlacement> placeSheet(QSizeF sheet, const Paper &paper, const PrinterCalibration &calibration);

// How far the placed sheet reaches past the area it may cover (the printable area, or the whole
// paper of its own size), from each of the paper's edges, the paper upright as the printer feeds
// it; zero where it stays inside. Only a calibration takes a sheet past it.
QMarginsF overflow(QSizeF sheet, const Paper &paper, const SheetPlacement &placement);

// A calibration may take the sheet this far past its area (the printer's own shift that it
// corrects is of this order); a print reaching further is refused.
inline constexpr double kMaxCalibratedOverflow = 5 * kPointsPerMm;

// "233.7 x 169.3 mm"
QString sizeInMm(QSizeF points, int decimals = 1);
