// "Processar" (BitBtn1Click) and the rule that empties the grid when a
// choice changes (DBEdit1Change).
#include <QLineEdit>

#include "platform/env/numbers.h"
#include "replenishment/screen/UReposicao.h"

namespace replenishment {

void TSimulaVenda::BitBtn1Click() {
  // The run itself goes on a thread of its own (UReposicao_run.cpp); while
  // it goes, the button cancels it.
  if (RunGoing()) {
    CancelRun();
  } else {
    StartRun();
  }
}

void TSimulaVenda::DBEdit1Change() {
  if (showing_run_choices_) return;
  // Changes a person made to the grid are not dropped unasked: a No puts
  // the run's choices back, and the grid stays.
  if (run_origin_ && !MayDropEdits()) {
    ShowRunChoices();
    return;
  }
  edits_.Clear();
  CloseDrillDowns();
  run_origin_.reset();
  // Before the first run the grid is not open and stays so.
  if (!cds3.Active()) return;
  cds3.Close();
  cds3.CreateDataSet();
  SetTotalCaption(0);
}

void TSimulaVenda::DBEdit2Change() {
  // The sale type counts by its value: a code typed or picked that differs
  // from the one the grid was computed with empties the grid, so that a
  // quotation never carries a type its grid was not computed with; a click,
  // or the same code typed again, changes nothing.
  if (!run_origin_) return;
  const auto shown = env::ParseInt32(DBEdit2->text().trimmed().toStdString());
  const auto computed = env::ParseInt32(run_origin_->choices.sale_type_code);
  if (shown != computed) DBEdit1Change();
}

}  // namespace replenishment
