// The computation run with the options of "processar": the branch list
// loaded, the grid computed, the phases told on standard error.
#pragma once

#include <utility>

#include "data_module/UDatabase.h"
#include "directory/uquorin_param.h"
#include "platform/memtable/memtable.h"
#include "platform/ui/dialogs.h"
#include "replenishment/rules/tables.h"
#include "replenishment/run/computation.h"

namespace cli {

// A computed grid and what it was computed from.
struct Run {
  Run(ui::Dialogs& shown_through, replenishment::ProcessChoices chosen)
      : dialogs(shown_through), choices(std::move(chosen)) {}
  ui::Dialogs& dialogs;
  shell::TDados dados;
  memtable::Table cds1{"cds1", directory::BranchListFields()};
  memtable::Table cds3{"cds3", replenishment::GridFields()};
  replenishment::ProcessChoices choices;
  replenishment::GridSummary summary;
  bool show_progress = false;  // the phases of the run on standard error
  // The journal's open proposals read ("Em orçamento"); always with
  // --descontar-pendentes.
  bool read_pending = false;
};

// Loads the branch list and computes the grid. False when the run stopped
// with a message already shown.
bool Compute(Run& run);

}  // namespace cli
