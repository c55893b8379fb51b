// reposicao processar: the grid as the screen shows it, or as TSV.
#include <iostream>

#include "cli/commands.h"
#include "cli/common.h"
#include "cli/grid_text.h"

namespace cli {

int Processar(int argc, char** argv) {
  const auto parsed = ParseRun(argc, argv, {}, {"tsv"});
  if (!parsed) return 0;
  const Options& o = *parsed;
  StderrDialogs dialogs;
  Run run(dialogs, ReadRunOptions(o));
  if (!Compute(run)) return kExitMessage;
  const bool tsv = o.Has("tsv");
  const GridText text = GridCells(run.cds3, tsv);
  if (tsv) {
    PrintTsv(text);
  } else {
    PrintAligned(text);
    std::cout << "Total: " << run.summary.total_caption << '\n';
  }
  return 0;
}

}  // namespace cli
