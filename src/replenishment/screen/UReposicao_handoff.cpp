// "Gerar Orçamento" (Button1Click).
#include <QLineEdit>

#include "platform/env/settings.h"
#include "platform/ui/qt_dialogs.h"
#include "replenishment/handoff/handoff_record.h"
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
  if (result.outcome != HandoffOutcome::Written) return;
  // The files are whole in place: the host gets them whatever the journal
  // does, and the person is told when they were not recorded.
  if (run_origin_) {
    const env::Settings& settings = env::CurrentSettings();
    try {
      journal::Proposal proposal =
          ProposalOf(cds3, result,
                     {"tela", run_origin_->choices, run_origin_->choices.branch_name_shown,
                      summary_.branch_cnpj, context.sale_type_code, &summary_.branch},
                     settings);
      RecordProposal(proposal, settings);
    } catch (const std::exception& e) {
      dialogs_.ShowWarning("ATENÇÃO", NotRecordedMessage(e.what()));
    }
  }
  close();
}

}  // namespace replenishment
