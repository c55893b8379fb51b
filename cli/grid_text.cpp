#include "cli/grid_text.h"

#include <algorithm>
#include <charconv>
#include <iostream>

#include "platform/env/encoding.h"
#include "platform/ui/format.h"
#include "replenishment/tables.h"

namespace cli {
namespace {

// Pads to a width in characters, numbers to the right.
std::string Pad(const std::string& text, std::size_t width, bool right) {
  const std::size_t len = env::Utf8Length(text);
  const std::string fill(width > len ? width - len : 0, ' ');
  return right ? fill + text : text + fill;
}

// A text value as one TSV field: the characters that would split the field
// or the line, and the backslash that marks them, written as escapes.
std::string TsvField(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A text value as one cell of the plain grid: line breaks and tabs become
// blanks, so each row stays on one line and the columns stay aligned.
std::string GridCell(std::string text) {
  for (char& c : text) {
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

std::string PlainNumber(double v) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

}  // namespace

std::string NumberCell(double value, bool tsv) {
  return tsv ? PlainNumber(value) : ui::FormatFloat(replenishment::kQuantityPicture, value);
}

std::string TextCell(const std::string& text, bool tsv) {
  return tsv ? TsvField(text) : GridCell(text);
}

GridText GridCells(memtable::Table& grid, bool tsv) {
  GridText text;
  const ui::FormatSettings& format = ui::CurrentFormat();
  const auto& columns = replenishment::GridColumns();
  for (const auto& c : columns) {
    text.titles.emplace_back(c.title);
    text.fields.emplace_back(c.field);
    text.number.push_back(grid.Field(c.field).type == memtable::FieldType::Float);
  }
  for (grid.First(); !grid.Eof(); grid.Next()) {
    std::vector<std::string> row;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const char* field = columns[i].field;
      if (grid.IsNull(field)) {
        row.emplace_back();
      } else if (text.number[i]) {
        const double value = grid.AsFloat(field);
        row.push_back(tsv ? PlainNumber(value)
                          : ui::FormatFloat(replenishment::kQuantityPicture, value, format));
      } else {
        row.push_back(TextCell(grid.AsString(field), tsv));
      }
    }
    text.rows.push_back(std::move(row));
  }
  return text;
}

void PrintTsv(const GridText& text) {
  std::string line;
  for (const auto& f : text.fields) line += (line.empty() ? "" : "\t") + f;
  std::cout << line << '\n';
  for (const auto& row : text.rows) {
    line.clear();
    for (std::size_t i = 0; i < row.size(); ++i) line += (i ? "\t" : "") + row[i];
    std::cout << line << '\n';
  }
}

void PrintAligned(const GridText& text) {
  std::vector<std::size_t> widths;
  for (const auto& t : text.titles) widths.push_back(env::Utf8Length(t));
  for (const auto& row : text.rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      widths[i] = std::max(widths[i], env::Utf8Length(row[i]));
    }
  }
  const auto print = [&](const std::vector<std::string>& cells) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i) line += "  ";
      line += Pad(cells[i], widths[i], text.number[i]);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::cout << line << '\n';
  };
  print(text.titles);
  for (const auto& row : text.rows) print(row);
}

}  // namespace cli
