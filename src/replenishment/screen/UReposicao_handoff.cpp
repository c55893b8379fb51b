// "Gerar Orçamento" (Button1Click).
#include <QLineEdit>

#include "platform/ui/qt_dialogs.h"
#include "replenishment/handoff/quotation_handoff.h"
#include "replenishment/screen/UReposicao.h"

namespace replenishment {

void TSimulaVenda::Button1Click() {
  // The code as DBEdit2 shows it now, typed after the run or not.
  HandoffContext context{
      cds3,     summary_.branch_cnpj, DBEdit2->text().toStdString(), *quotation_, *progress_,
      dialogs_, folders_.windows};
  HandoffResult result;
  {
    const BusyGuard busy(*this);
    result = GerarOrcamento(context);
  }
  if (result.outcome == HandoffOutcome::Written) close();
}

}  // namespace replenishment
