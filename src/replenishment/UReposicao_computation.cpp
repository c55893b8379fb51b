// "Processar" (BitBtn1Click) and the rule that empties the grid when a
// choice changes (DBEdit1Change).
#include "replenishment/UReposicao.h"
#include "replenishment/computation.h"
#include "replenishment/grid_model.h"
#include "replenishment/wait_cursor.h"

namespace replenishment {

void TSimulaVenda::BitBtn1Click() {
  const ProcessChoices choices = ChoicesShown();
  ProcessContext context{cds1, cds3, dados_, dialogs_, folders_.working};
  CloseDrillDowns();
  run_origin_.reset();
  ProcessOutcome outcome = ProcessOutcome::CheckFailed;
  {
    WaitCursor wait;
    outcome = Processar(choices, context, summary_);
  }
  if (outcome == ProcessOutcome::Computed) run_origin_ = RunOrigin{choices, summary_};
  SetTotalCaption(summary_.total_caption);
  grid_model_->ShowAppendedRows();
}

void TSimulaVenda::DBEdit1Change() {
  CloseDrillDowns();
  run_origin_.reset();
  // Before the first run the grid is not open and stays so.
  if (!cds3.Active()) return;
  cds3.Close();
  cds3.CreateDataSet();
  SetTotalCaption("0");
}

}  // namespace replenishment
