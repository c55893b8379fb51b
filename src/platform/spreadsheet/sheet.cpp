/*
 * Checks cell addresses and keeps the shared tables behind a sheet's cells. Cells refer to styles
 * and texts by small indexes, so index 0 of each table must stay the default; the constructor and
 * Clear put it there before anything else is stored. Clear empties cells, styles and texts but
 * leaves formats_ and shapes_, which grow side by side under one index.
 */
#include "platform/spreadsheet/sheet.h"

#include <charconv>

namespace spreadsheet {

void CheckCell(int row, int column) {
  if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns) {
    Refuse("Célula fora da planilha: (" + std::to_string(row) + ", " + std::to_string(column) +
           ")");
  }
}

Position ParseCellName(const std::string& name) {
  std::size_t i = 0;
  long column = 0;
  while (i < name.size() &&
         ((name[i] >= 'A' && name[i] <= 'Z') || (name[i] >= 'a' && name[i] <= 'z'))) {
    // Base 26 without a zero digit, letters folded to upper case: "AB" gives 1, then 1 * 26 + 2 =
    // 28.
    column = column * 26 + ((name[i] & ~0x20) - 'A' + 1);
    // Stops before a long run of letters can overflow; column stays above the limit, which gets
    // the name refused below.
    if (column > kMaxColumns) break;
    ++i;
  }
  int row = 0;
  const auto [end, ec] = std::from_chars(name.data() + i, name.data() + name.size(), row);
  if (i == 0 || ec != std::errc{} || end != name.data() + name.size() || column > kMaxColumns ||
      row < 1 || row > kMaxRows) {
    Refuse("Nome de célula inválido: \"" + name + "\"");
  }
  return {row, static_cast<int>(column)};
}

Sheet::Sheet() {
  formats_.push_back("");  // General
  shapes_.push_back(ShapeOf(""));
  Clear();
}

// The pictures stay: a later workbook of the same application uses them too.
void Sheet::Clear() {
  rows.clear();
  widths.clear();
  styles_.assign(1, Style{});
  style_index_.clear();
  style_index_.emplace(Style{}.Key(), 0);
  texts_.clear();
  text_chars_.clear();
  text_index_.clear();
  texts_.emplace_back();  // index 0: no text
  text_chars_.push_back(0);
  layout = {};
}

std::uint16_t Sheet::Intern(const std::string& format) {
  if (format.empty() || format == "General") return 0;
  const auto found = format_index_.find(format);
  if (found != format_index_.end()) return found->second;
  // Keeps the index within the 16 bits a Style has for it.
  if (formats_.size() >= 60000) Refuse("Formatos de número demais");
  formats_.push_back(format);
  shapes_.push_back(ShapeOf(format));
  const auto index = static_cast<std::uint16_t>(formats_.size() - 1);
  format_index_.emplace(format, index);
  return index;
}

std::string Sheet::Title() const {
  if (!rows.empty()) {
    for (const SheetCell& c : rows[0]) {
      if (c.kind == SheetCell::Kind::Text) return texts_[c.text];
    }
  }
  return "Planilha";
}

int Sheet::UsedLastColumn() const {
  std::size_t last = 0;
  for (const auto& cells : rows) {
    // Looks only to the right of the widest column found so far.
    for (std::size_t c = cells.size(); c > last; --c) {
      if (cells[c - 1].used) {
        last = c;
        break;
      }
    }
  }
  return static_cast<int>(last);
}

}  // namespace spreadsheet
