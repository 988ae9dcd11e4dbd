#pragma once

#include "bin/PrinterCalibration.h"
#include "print/SheetPlacement.h"

#include <QPointF>
#include <QString>

#include <memory>

class QPDF;

// The calibration sheet: a page of the label sheet's size with crosshairs at known places,
// 100 mm rulers between them along both axes and a short how-to. It is placed on the paper as a
// label sheet is, so what the operator measures on it holds for the labels.
namespace CalibrationSheet {

// The crosshairs' centres, in millimetres from the sheet's top-left corner: the rulers run from
// A to B (x) and from A to C (y); D marks the far corner.
inline constexpr QPointF kA{15, 15};
inline constexpr QPointF kB{115, 15};
inline constexpr QPointF kC{15, 115};
inline constexpr QPointF kD{215, 150};

// What the how-to says about this print.
struct Facts {
    QString printer;
    QString paper; // "A4 (210 x 297 mm)"
    PrinterCalibration calibration;
    SheetPlacement placement;
};

// A one-page PDF of the label sheet's size, in memory; its text names the printer, the paper,
// the calibration it is printed with, and where crosshair A belongs on the paper.
std::shared_ptr<QPDF> make(const Facts &facts);

} // namespace CalibrationSheet
