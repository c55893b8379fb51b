// reposicao processar: the grid as the screen shows it, or as TSV.
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/grid_text.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/run.h"
#include "cli/stderr_dialogs.h"

namespace cli {
namespace {

void PrintGrid(memtable::Table& grid, const std::string& total, bool tsv) {
  const GridText text = GridCells(grid, tsv);
  if (tsv) {
    PrintTsv(std::cout, text.fields, text.rows);
    return;
  }
  PrintTable(std::cout, text.titles, text.rows, text.number);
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
