#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// The geometry of a label sheet: every position, size and turn, in pixels of the 690 x 500
// working canvas (x to the right, y downwards) unless said otherwise. The sheet is drawn at the
// working size and then enlarged four times to the page size.

inline constexpr QSize kWorkingSize{690, 500};
inline constexpr QSize kPageSize{2760, 2000};

// Top-left corner of a symbol or vertical strip, start of a horizontal text line.
inline constexpr QPoint barcode_cell1_pos{65, 220};
inline constexpr QPoint barcode_cell2_pos{280, 220};
inline constexpr QPoint barcode_bottle_pos{480, 63};
inline constexpr QPoint barcode_vial1_pos{525, 231};
inline constexpr QPoint barcode_vial2_pos{525, 363};
inline constexpr QPoint text_cell_pos{140, 354};
inline constexpr QPoint text_userinfo_pos{50, 450};
inline constexpr QPoint text_bot_pos{600, 80};
inline constexpr QPoint text_vial_1_pos{648, 240};
inline constexpr QPoint text_vial_2_pos{648, 375};

// Symbol boxes: the cell symbols are a little larger on a Single Mode sheet.
inline constexpr QSize kBatchCellSymbolSize{115, 115};
inline constexpr QSize kSingleCellSymbolSize{120, 120};
inline constexpr QSize kBottleSymbolSize{113, 113};
inline constexpr QSize kVialSymbolSize{108, 108};

// Turns of the symbols in degrees, counter-clockwise positive.
inline constexpr double kCell1Turn = 180;
inline constexpr double kCell2Turn = -90; // a quarter turn clockwise
inline constexpr double kBottleTurn = 0;
inline constexpr double kVialTurn = -45;  // an eighth of a turn clockwise

// The horizontal texts' size, and the vertical strip: a white 85 x 20 strip with its text at
// 16 px, turned a quarter counter-clockwise onto the sheet (20 x 85 there).
inline constexpr int kSheetTextPixelSize = 24;
inline constexpr int kVerticalStripWidth = 85;
inline constexpr int kVerticalStripHeight = 20;
inline constexpr int kVerticalStripPixelSize = 16;

// The areas of the two text lines (right and bottom edges inclusive), inside the dashed frames of
// the template:
// - the cell line, starting at (140, 354): below the cell symbols' boxes (which end at y = 339),
//   up to the CELL frame's right edge (x = 440) and above its bottom edge (y = 404);
// - the user-information line, starting at (50, 450): up to the User info frame's right edge
//   (x = 494, nearer than the second vial symbol's box at x = 525), below the frame's caption
//   (which ends at y = 434), and 2 mm (6 px) plus one pixel for the enlargement clear of the
//   page's bottom edge (y = 500), which also keeps it above the frame's bottom edge (y = 494).
inline constexpr QRect kCellLineArea{QPoint(31, 340), QPoint(439, 403)};
inline constexpr QRect kUserInfoLineArea{QPoint(31, 436), QPoint(493, 492)};
