// reposicao orcamento: the computation of "processar", then the quotation
// hand-off into the configured Windows folder's "temp" folder.
#include <cstdio>
#include <iostream>
#include <string>

#include "cli/answers.h"
#include "cli/commands.h"
#include "cli/handoff_journal.h"
#include "cli/exit_codes.h"
#include "cli/options.h"
#include "cli/run.h"
#include "cli/stderr_dialogs.h"
#include "platform/env/folders.h"
#include "platform/ui/progress.h"
#include "replenishment/handoff/quotation_handoff.h"

namespace cli {

// Computes the grid, writes the quotation files, prints their paths and counts, then records the
// proposal. kExitMessage means the computation or the hand-off did not complete; kExitNotRecorded
// means the files were written but the journal has no entry for them.
int Orcamento(int argc, char** argv) {
  const auto parsed = ParseRun(argc, argv, {}, {"sim"});
  if (!parsed) return 0;
  const Options& o = *parsed;
  YesDialogs yes;
  TerminalDialogs ask;
  // The cast gives both branches of the conditional a common type. Both dialog objects live in
  // this frame, so the reference holds for the whole run.
  ui::Dialogs& dialogs = o.Has("sim") ? static_cast<ui::Dialogs&>(yes) : ask;
  // Loads the settings file as well, so it has to stay ahead of the Run below.
  replenishment::ProcessChoices choices = ReadRunOptions(o);
  RequireWholeSaleType(choices.sale_type_code);
  Run run(dialogs, std::move(choices));
  run.show_progress = o.Has("progresso");
  if (!Compute(run)) return kExitMessage;

  replenishment::QuotationTables tables;
  ui::CountingProgress progress;
  replenishment::HandoffContext context{
      run.cds3, run.summary.branch_cnpj,   run.choices.sale_type_code, tables, progress,
      dialogs,  env::WindowsFolderPath()};
  const replenishment::HandoffResult result = replenishment::GerarOrcamento(context);
  // Declining gets its own message here; other outcomes are passed on through the exit code alone.
  if (result.outcome != replenishment::HandoffOutcome::Written) {
    if (result.outcome == replenishment::HandoffOutcome::Declined) {
      PrintMessage("Orçamento não gerado.");
    }
    return kExitMessage;
  }
  std::cout << result.cnpj_file.string() << '\n'
            << result.item_file.string() << '\n'
            << result.colour_file.string() << '\n'
            << "Itens: " << result.items << '\n'
            << "Cores: " << result.colour_rows << '\n';
  // Done after the paths are printed, so the user knows where the files are even when recording
  // fails.
  const std::optional<std::int64_t> number = RecordHandoff(
      run.cds3, result,
      {"orcamento", run.choices, run.choices.branch_name_shown, run.summary.branch_cnpj,
       run.choices.sale_type_code, &run.summary.branch});
  if (!number) return kExitNotRecorded;
  std::cout << "Proposta: " << *number << '\n';
  return 0;
}

}  // namespace cli
