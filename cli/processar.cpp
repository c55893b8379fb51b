// reposicao processar: the grid as the screen shows it, or as TSV.
#include <charconv>
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/common.h"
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

void PrintGrid(memtable::Table& grid, const std::string& total, bool tsv) {
  const auto& columns = replenishment::GridColumns();
  std::vector<bool> number;
  for (const auto& c : columns) {
    number.push_back(grid.Field(c.field).type == memtable::FieldType::Float);
  }
  std::vector<std::vector<std::string>> rows;
  for (grid.First(); !grid.Eof(); grid.Next()) {
    std::vector<std::string> row;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const char* field = columns[i].field;
      if (grid.IsNull(field)) {
        row.emplace_back();
      } else if (number[i]) {
        row.push_back(tsv ? PlainNumber(grid.AsFloat(field))
                          : ui::FormatFloat(replenishment::kQuantityPicture, grid.AsFloat(field)));
      } else {
        row.push_back(tsv ? TsvField(grid.AsString(field)) : GridCell(grid.AsString(field)));
      }
    }
    rows.push_back(std::move(row));
  }
  if (tsv) {
    std::string line;
    for (const auto& c : columns) line += std::string(line.empty() ? "" : "\t") + c.field;
    std::cout << line << '\n';
    for (const auto& row : rows) {
      line.clear();
      for (std::size_t i = 0; i < row.size(); ++i) line += (i ? "\t" : "") + row[i];
      std::cout << line << '\n';
    }
    return;
  }
  std::vector<std::size_t> widths;
  for (const auto& c : columns) widths.push_back(env::Utf8Length(c.title));
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) {
      widths[i] = std::max(widths[i], env::Utf8Length(row[i]));
    }
  }
  const auto print = [&](const std::vector<std::string>& cells) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i) line += "  ";
      line += Pad(cells[i], widths[i], number[i]);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::cout << line << '\n';
  };
  std::vector<std::string> titles;
  for (const auto& c : columns) titles.emplace_back(c.title);
  print(titles);
  for (const auto& row : rows) print(row);
  std::cout << "Total: " << total << '\n';
}

}  // namespace

int Processar(int argc, char** argv) {
  const auto parsed = ParseRun(argc, argv, {}, {"tsv"});
  if (!parsed) return 0;
  const Options& o = *parsed;
  StderrDialogs dialogs;
  Run run(dialogs, ReadRunOptions(o));
  run.show_progress = o.Has("progresso");
  if (!Compute(run)) return kExitMessage;
  PrintGrid(run.cds3, run.summary.total_caption, o.Has("tsv"));
  return 0;
}

}  // namespace cli
