// The sheet in memory while the exporter fills it: cells in 16 bytes each,
// with their styles, texts and number pictures kept once and shared. Used by
// the workbook backend, AutoFit and the .xlsx writer; not a public interface.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/env/datetime.h"
#include "platform/env/encoding.h"
#include "platform/spreadsheet/autofit.h"
#include "platform/spreadsheet/automation.h"

namespace spreadsheet {

// Sheets this size are what the spreadsheet programs open.
constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;
constexpr int kDefaultFontSize = 11;

struct Style {
  bool bold = false;
  std::uint8_t size = kDefaultFontSize;
  bool border = false;
  std::uint16_t format = 0;  // index into the sheet's formats; 0: General
  Colour fill = -1;          // -1: none

  std::uint64_t Key() const {
    return (bold ? 1u : 0u) | (border ? 2u : 0u) | (std::uint64_t{size} << 2) |
           (std::uint64_t{format} << 10) |
           (fill < 0 ? 0 : ((std::uint64_t{static_cast<std::uint32_t>(fill)} + 1) << 26));
  }
};

// A cell in 16 bytes: its value, and its style and text as indexes into the
// sheet's shared styles and texts, so a sheet of many rows costs about what
// its cells are and no more.
struct SheetCell {
  enum class Kind : std::uint8_t { Empty, Text, Number, Date };
  double number = 0;        // a Number; a Date's milliseconds since 1970 (exact)
  std::uint32_t text = 0;   // a Text: index into the shared texts
  std::uint16_t style = 0;  // index into the shared styles; 0: the default
  Kind kind = Kind::Empty;
  bool used = false;  // has a value or a style

  env::DateTime Date() const {
    return env::DateTime{std::chrono::milliseconds{static_cast<std::int64_t>(number)}};
  }
};
static_assert(sizeof(SheetCell) == 16);

struct Position {
  int row, column;  // 1-based
};

// The page set-up and window of the sheet, as the exporter leaves them.
struct PageLayout {
  int orientation = kPortrait;
  int paper = 0;              // 0: the printer's default
  std::string center_footer;  // "&P" the page, "&N" the pages
  int pages_wide = -1;  // -1: not fitted; 0: as many as needed
  int pages_tall = -1;
  int title_first = 0, title_last = 0;  // 1-based rows repeated on each page; 0: none
  int split_row = 0;                    // rows above the frozen panes
  bool frozen = false;
  std::optional<std::pair<Position, Position>> filter;
};

[[noreturn]] inline void Refuse(const std::string& why) { throw Refused(why); }

// Refuses a cell outside the sheet.
void CheckCell(int row, int column);
// "AB12" to its position; refuses anything else.
Position ParseCellName(const std::string& name);

class Sheet {
 public:
  Sheet();
  void Clear();

  // The cell, made when it was not there; row and column already checked.
  SheetCell& At(int row, int column) {
    const auto r = static_cast<std::size_t>(row - 1);
    const auto c = static_cast<std::size_t>(column - 1);
    if (rows.size() <= r) rows.resize(r + 1);
    auto& cells = rows[r];
    if (cells.size() <= c) cells.resize(c + 1);
    cells[c].used = true;
    return cells[c];
  }

  // The shared style with the change applied to a cell's.
  template <typename F>
  void Restyle(SheetCell& cell, F change) {
    Style style = styles_[cell.style];
    change(style);
    cell.style = StyleIndex(style);
  }

  // The change applied to the style of every cell of the range; cells that
  // had one style get one style again, so each style is worked out once.
  template <typename F>
  void ForRange(Position a, Position b, F change) {
    const int top = std::min(a.row, b.row), bottom = std::max(a.row, b.row);
    const int left = std::min(a.column, b.column), right = std::max(a.column, b.column);
    if (rows.size() < static_cast<std::size_t>(bottom))
      rows.resize(static_cast<std::size_t>(bottom));
    std::uint16_t last_from = 0, last_to = 0;
    bool known = false;
    for (int r = top; r <= bottom; ++r) {
      auto& cells = rows[static_cast<std::size_t>(r - 1)];
      if (cells.size() < static_cast<std::size_t>(right))
        cells.resize(static_cast<std::size_t>(right));
      for (int c = left; c <= right; ++c) {
        SheetCell& cell = cells[static_cast<std::size_t>(c - 1)];
        cell.used = true;
        if (!known || cell.style != last_from) {
          last_from = cell.style;
          Restyle(cell, change);
          last_to = cell.style;
          known = true;
        } else {
          cell.style = last_to;
        }
      }
    }
  }

  // The shared text: each text is kept once, with its length in characters
  // for AutoFit.
  std::uint32_t TextIndex(const std::string& text);
  // The index of a number picture in the workbook's notation; 0 for General.
  std::uint16_t Intern(const std::string& format);

  const Style& StyleOf(const SheetCell& cell) const { return styles_[cell.style]; }
  const std::string& Text(const SheetCell& cell) const { return texts_[cell.text]; }
  std::uint32_t TextChars(const SheetCell& cell) const { return text_chars_[cell.text]; }
  const std::string& Format(std::uint16_t index) const { return formats_[index]; }
  const PictureShape& Shape(std::uint16_t index) const { return shapes_[index]; }

  // The first text of row 1: the title when there is one; else "Planilha".
  std::string Title() const;
  // The last column with a value or a style, 1-based (0: none).
  int UsedLastColumn() const;

  std::vector<std::vector<SheetCell>> rows;
  std::vector<double> widths;  // 0: the default width
  PageLayout layout;

 private:
  std::uint16_t StyleIndex(const Style& style);

  std::vector<Style> styles_;
  std::unordered_map<std::uint64_t, std::uint16_t> style_index_;
  std::deque<std::string> texts_;          // never moved: text_index_ points into it
  std::vector<std::uint32_t> text_chars_;  // characters of each text
  std::unordered_map<std::string_view, std::uint32_t> text_index_;
  std::vector<std::string> formats_;
  std::vector<PictureShape> shapes_;
  std::unordered_map<std::string, std::uint16_t> format_index_;
};

// Inline: every cell written passes through these.
inline std::uint32_t Sheet::TextIndex(const std::string& text) {
  const auto found = text_index_.find(text);
  if (found != text_index_.end()) return found->second;
  const auto index = static_cast<std::uint32_t>(texts_.size());
  texts_.push_back(text);
  text_chars_.push_back(static_cast<std::uint32_t>(env::Utf8Length(text)));
  text_index_.emplace(texts_.back(), index);
  return index;
}

inline std::uint16_t Sheet::StyleIndex(const Style& style) {
  const auto [it, added] =
      style_index_.emplace(style.Key(), static_cast<std::uint16_t>(styles_.size()));
  if (added) {
    if (styles_.size() >= 60000) {
      style_index_.erase(it);
      Refuse("Estilos de célula demais");
    }
    styles_.push_back(style);
  }
  return it->second;
}

}  // namespace spreadsheet
