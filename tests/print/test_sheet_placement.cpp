// Where a sheet goes on a paper: the geometry alone, corner by corner (the print tests measure the
// same on real printed jobs).
#include "print/SheetPlacement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace {

constexpr double k = kPointsPerMm;

// Takes the size and the four unprintable margins in mm and gives them in points, the unit
// placeSheet works in.
Paper paperMm(double width, double length, double left, double right, double top, double bottom)
{
    return {QStringLiteral("test"), QStringLiteral("test"), QSizeF(width, length) * k, left * k, right * k, top * k, bottom * k};
}

struct PlacementCase {
    const char *name;
    Paper paper;
    PrinterCalibration calibration;
    // If false, placeSheet must give no placement, and the fields below are not looked at.
    bool fits;
    bool turned;
    bool ownSize;
    // PDF heights grow upwards, so a top margin of 7 mm on a 420 mm long paper gives y = 413.
    QPointF topLeftMm;  // where the sheet's top-left corner lands, mm from the paper's bottom-left (PDF)
    QPointF topRightMm; // the same for its top-right corner
};

void PrintTo(const PlacementCase &c, std::ostream *os)
{
    *os << c.name;
}

// W is 2760 pixels and H 2000 pixels at 300 dpi.
constexpr double W = 233.68, H = 2000 * 25.4 / 300; // the label sheet in mm

// On turned paper the sheet's width runs up the page, so its top-right corner lies W above its
// top-left one. The offsets turn along: with {2, -1} the 2 mm raise y from 6 to 8, and the -1 mm
// moves x from 3 to 2.
const PlacementCase kCases[] = {
    {"A3UprightUnderTheTopMargin", paperMm(297, 420, 5, 6, 7, 8), {}, true, false, false, {5, 420 - 7}, {5 + W, 420 - 7}},
    {"A4TurnedFromTheBottomLeft", paperMm(210, 297, 3.4, 3.4, 6.35, 6.35), {}, true, true, false, {3.4, 6.35}, {3.4, 6.35 + W}},
    {"OwnSizeIgnoresMargins", paperMm(W, H, 4, 4, 4, 4), {}, true, false, true, {0, H}, {W, H}},
    {"OwnSizeFedTurned", paperMm(H, W, 0, 0, 0, 0), {}, true, true, true, {0, 0}, {0, W}},
    {"PrintableAreaExactlyTheSheet", paperMm(W + 2, H + 2, 1, 1, 1, 1), {}, true, false, false, {1, H + 1}, {W + 1, H + 1}},
    {"TooSmallEitherWay", paperMm(110, 220, 6, 6, 6, 6), {}, false, false, false, {}, {}},
    {"CalibratedUpright", paperMm(297, 420, 5, 5, 5, 5), {2, -1, 101, 99}, true, false, false, {5 + 2, 420 - 5 + 1},
     {5 + 2 + W * 1.01, 420 - 5 + 1}},
    {"CalibratedTurned", paperMm(210, 297, 3, 3, 6, 6), {2, -1, 101, 99}, true, true, false, {3 - 1, 6 + 2},
     {3 - 1, 6 + 2 + W * 1.01}},
};

class SheetPlacementTest : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(SheetPlacementTest, CornersLandWhereThePaperAndCalibrationSay)
{
    const PlacementCase &c = GetParam();
    const std::optional<SheetPlacement> placed = placeSheet(kLabelSheetSize, c.paper, c.calibration);
    ASSERT_EQ(placed.has_value(), c.fits);
    if (!placed)
        return;
    EXPECT_EQ(placed->turned, c.turned);
    EXPECT_EQ(placed->ownSize, c.ownSize);
    // Maps a point of the sheet to the paper and compares in mm, finely enough to reject anything
    // but rounding in the arithmetic.
    const auto expectAt = [&](QPointF sheetPoint, QPointF mm, const char *what) {
        const QPointF got = placed->toPaper.map(sheetPoint) / k;
        EXPECT_NEAR(got.x(), mm.x(), 1e-6) << what;
        EXPECT_NEAR(got.y(), mm.y(), 1e-6) << what;
    };
    // The sheet's origin is its bottom-left corner, so its top edge is at full height. Two corners
    // together fix position, direction and x scale.
    expectAt(QPointF(0, kLabelSheetSize.height()), c.topLeftMm, "top-left corner");
    expectAt(QPointF(kLabelSheetSize.width(), kLabelSheetSize.height()), c.topRightMm, "top-right corner");
}

INSTANTIATE_TEST_SUITE_P(Papers, SheetPlacementTest, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
