// reposicao processar: the grid as the screen shows it, or as TSV.
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/common.h"
#include "cli/output.h"
#include "platform/ui/format.h"
#include "replenishment/tables.h"

namespace cli {
namespace {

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
  std::vector<std::string> header;
  for (const auto& c : columns) header.emplace_back(tsv ? c.field : c.title);
  if (tsv) {
    PrintTsv(std::cout, header, rows);
    return;
  }
  PrintTable(std::cout, header, rows, number);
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
