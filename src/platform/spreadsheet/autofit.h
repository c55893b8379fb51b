// AutoFit: each column as wide as its widest shown text, measured from the
// cells' characters as the default font shows them, without formatting a
// number (AutoFit runs over every cell).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/format/format.h"

namespace spreadsheet {

class Sheet;
struct Style;

// What fitting a column needs of a number picture in the workbook's
// notation (its first section).
struct PictureShape {
  bool general = true;
  bool grouped = false;
  int decimals = 0;        // "0" and "#" after the point (the widest the value shows)
  int literal = 0;         // other characters shown
  double half_unit = 0.5;  // half the last decimal place shown
};

PictureShape ShapeOf(const std::string& picture);

// Width of a column the sheet leaves unfitted.
constexpr double kDefaultWidth = 8.43;

// The width a cell's shown characters take, in the sheet's width units:
// character widths of the default font, scaled by size and weight, plus the
// cell's margins.
double ShownWidth(std::size_t chars, const Style& style);

// Widens each column of the sheet to its widest cell as it is now (never
// narrows one, never past 255); dates without a picture are measured in the
// system's short date form.
void FitColumns(Sheet& sheet, const ui::FormatSettings& format);

// The last column a text shows in, running on into empty columns to its
// right as a left-aligned text does; at least the last used column.
int PrintedLastColumn(const Sheet& sheet);

// A text that would run into a filled cell to its right (a long subtitle
// beside the time) and be cut there, in print too: it is to be wrapped over
// its own cell and the empty ones up to that cell, in that many lines.
struct CutText {
  std::size_t row = 0, column = 0;  // 0-based
  std::size_t last_column = 0;      // the last cell it may take
  int lines = 1;
};
std::vector<CutText> TextsCutByNeighbours(const Sheet& sheet);

}  // namespace spreadsheet
