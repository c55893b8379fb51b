/*
 * Estimates widths from character counts alone, without measuring any glyph. ShapeOf reduces a
 * number picture to a few counts, ShownLength combines these with a value, and ShownWidth scales
 * the result to the sheet's units. FitColumns keeps the widest result per column in sheet.widths.
 * PrintedLastColumn and TextsCutByNeighbours read those widths to follow long texts over empty
 * cells, so they describe the fitted layout only when called after FitColumns.
 */
#include "platform/spreadsheet/autofit.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/spreadsheet/sheet.h"

namespace spreadsheet {
namespace {

// The characters a number shows under a picture's shape, counted from its
// digits.
std::size_t ShownLength(double value, const PictureShape& shape) {
  if (shape.general) {
    char buf[32];
    return static_cast<std::size_t>(
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 10).ptr - buf);
  }
  // Adding half of the last shown place catches a value that rounds up to one more digit: 9.996
  // with two decimals becomes 10.001 and is counted as "10.00".
  const double magnitude = std::fabs(value) + shape.half_unit;
  // Anything below 10 counts as one digit, because log10 of a value below 1 is negative and would
  // yield no digits.
  const int digits = magnitude < 10 ? 1 : static_cast<int>(std::floor(std::log10(magnitude))) + 1;
  // For -1234567.5 under "#,##0.00": 7 digits, 2 separators, 1 sign and 3 for the point and
  // decimals give 13.
  return static_cast<std::size_t>(digits + (shape.grouped ? (digits - 1) / 3 : 0) +
                                  (value < 0 ? 1 : 0) +
                                  (shape.decimals > 0 ? 1 + shape.decimals : 0) + shape.literal);
}

}  // namespace

PictureShape ShapeOf(const std::string& picture) {
  PictureShape shape;
  if (picture.empty() || picture == "General") return shape;
  shape.general = false;
  bool after_point = false, quoted = false;
  // A semicolon ends the first section only outside quotes; an escaped one is stepped over below.
  for (std::size_t i = 0; i < picture.size() && (quoted || picture[i] != ';'); ++i) {
    const char c = picture[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (quoted) {
      ++shape.literal;
    } else if (c == '\\') {
      ++shape.literal;
      ++i;
    } else if (c == '.') {
      after_point = true;
    } else if (c == ',' && !after_point) {
      shape.grouped = true;
    } else if (c == '0' || c == '#') {
      if (after_point) ++shape.decimals;
    } else {
      ++shape.literal;
    }
  }
  shape.half_unit = 0.5 * std::pow(10.0, -shape.decimals);
  return shape;
}

double ShownWidth(std::size_t chars, const Style& style) {
  // Ten bold characters at the default size take 10 * 1.1 + 1.3 = 12.3.
  return static_cast<double>(chars) * style.size / kDefaultFontSize * (style.bold ? 1.1 : 1.0) +
         1.3;
}

void FitColumns(Sheet& sheet, const ui::FormatSettings& format) {
  for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
    for (std::size_t c = 0; c < sheet.rows[r].size(); ++c) {
      const SheetCell& cell = sheet.rows[r][c];
      if (cell.kind == SheetCell::Kind::Empty) continue;
      const Style& style = sheet.StyleOf(cell);
      std::size_t chars = 0;
      switch (cell.kind) {
        case SheetCell::Kind::Text:
          chars = sheet.TextChars(cell);
          break;
        case SheetCell::Kind::Number:
          chars = ShownLength(cell.number, sheet.Shape(style.format));
          break;
        case SheetCell::Kind::Date:
          // The picture's own length stands in for the shown date, so "dd/mm/yyyy" counts 10 and
          // nothing is formatted.
          chars = style.format != 0 ? sheet.Format(style.format).size()
                                    : ui::FormatDate(env::DateOf(cell.Date()), format).size();
          break;
        case SheetCell::Kind::Empty:
          break;
      }
      const double width = ShownWidth(chars, style);
      // Columns skipped by this growth hold 0, which the functions below read as the default
      // width.
      if (sheet.widths.size() <= c) sheet.widths.resize(c + 1, 0);
      sheet.widths[c] = std::max(sheet.widths[c], std::min(width, 255.0));
    }
  }
}

int PrintedLastColumn(const Sheet& sheet) {
  const auto width_of = [&sheet](std::size_t c) {
    return c < sheet.widths.size() && sheet.widths[c] > 0 ? sheet.widths[c] : kDefaultWidth;
  };
  int last = sheet.UsedLastColumn();
  for (const auto& cells : sheet.rows) {
    for (std::size_t c = 0; c < cells.size(); ++c) {
      const SheetCell& cell = cells[c];
      if (cell.kind != SheetCell::Kind::Text) continue;
      double rest = ShownWidth(sheet.TextChars(cell), sheet.StyleOf(cell)) - width_of(c);
      std::size_t next = c + 1;
      // Over the empty cells to its right, as a left-aligned text runs on.
      while (rest > 0 && (next >= cells.size() || cells[next].kind == SheetCell::Kind::Empty) &&
             next < static_cast<std::size_t>(kMaxColumns)) {
        // Cells past the row's end count as empty. A text needing 20 in the first of three default
        // columns leaves 11.57, then 3.14, then less than 0, so next ends at 3.
        rest -= width_of(next);
        ++next;
      }
      // next is 0-based as an index, so as a number it is the 1-based last column covered.
      last = std::max(last, static_cast<int>(next));
    }
  }
  return last;
}

std::vector<CutText> TextsCutByNeighbours(const Sheet& sheet) {
  const auto width_of = [&sheet](std::size_t c) {
    return c < sheet.widths.size() && sheet.widths[c] > 0 ? sheet.widths[c] : kDefaultWidth;
  };
  std::vector<CutText> cut;
  for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
    const auto& cells = sheet.rows[r];
    for (std::size_t c = 0; c < cells.size(); ++c) {
      const SheetCell& cell = cells[c];
      if (cell.kind != SheetCell::Kind::Text) continue;
      const double needed = ShownWidth(sheet.TextChars(cell), sheet.StyleOf(cell));
      double room = width_of(c);
      std::size_t next = c + 1;
      while (room < needed && next < cells.size() && cells[next].kind == SheetCell::Kind::Empty) {
        room += width_of(next);
        ++next;
      }
      // Cut only where a filled cell stops it; past the row's last cell it
      // runs on (and prints: PrintedLastColumn).
      if (room >= needed || next >= cells.size()) continue;
      // The margin is taken off the room before dividing, and the floor of 1.0 keeps a very narrow
      // column from giving a zero or negative divisor. Needing 41.3 in a room of 20 gives 41.3 /
      // 18.7, so 3 lines.
      const int lines = static_cast<int>(std::ceil(needed / std::max(1.0, room - 1.3)));
      // next is the filled cell that stops the text, so next - 1 is the last empty one, or c
      // itself when the neighbour is filled.
      cut.push_back({r, c, next - 1, std::max(2, lines)});
    }
  }
  return cut;
}

}  // namespace spreadsheet
