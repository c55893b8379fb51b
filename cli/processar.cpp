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
#include "platform/format/format.h"
#include "replenishment/rules/tables.h"

namespace cli {
namespace {

void PrintGrid(memtable::Table& grid, double total, bool tsv,
               const std::vector<replenishment::BranchFigures>* branch, bool pending) {
  std::vector<replenishment::GridColumn> extra;
  if (pending) extra.push_back(replenishment::PendingGridColumn());
  const GridText text = GridCells(grid, tsv, branch, extra);
  if (tsv) {
    PrintTsv(std::cout, text.fields, text.rows);
    return;
  }
  PrintTable(std::cout, text.titles, text.rows, text.number);
  std::cout << "Total: " << ui::FormatFloat(replenishment::kQuantityPicture, total) << '\n';
}

}  // namespace

int Processar(int argc, char** argv) {
  const auto parsed = ParseRun(argc, argv, {}, {"tsv", "estoque-filial", "pendentes"});
  if (!parsed) return 0;
  const Options& o = *parsed;
  StderrDialogs dialogs;
  Run run(dialogs, ReadRunOptions(o));
  run.show_progress = o.Has("progresso");
  run.read_pending = o.Has("pendentes");
  if (!Compute(run)) return kExitMessage;
  // The branch's columns when asked for, or when the cover mode's numbers
  // rest on them; else the grid's ten columns as they always were. "Em
  // orçamento" last whenever it was asked for, so a TSV keeps its header.
  const bool branch = o.Has("estoque-filial") || run.choices.cover_days;
  PrintGrid(run.cds3, run.summary.total, o.Has("tsv"), branch ? &run.summary.branch : nullptr,
            run.read_pending || run.choices.deduct_pending);
  return 0;
}

}  // namespace cli
