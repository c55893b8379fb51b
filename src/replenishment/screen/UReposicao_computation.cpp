// "Processar" (BitBtn1Click) and the rule that empties the grid when a
// choice changes (DBEdit1Change).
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
  CloseDrillDowns();
  run_origin_.reset();
  // Before the first run the grid is not open and stays so.
  if (!cds3.Active()) return;
  cds3.Close();
  cds3.CreateDataSet();
  SetTotalCaption(0);
}

}  // namespace replenishment
