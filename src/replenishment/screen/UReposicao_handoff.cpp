// "Gerar Orçamento" (Button1Click).
#include <QLineEdit>

#include "platform/env/settings.h"
#include "platform/ui/qt_dialogs.h"
#include "replenishment/handoff/handoff_record.h"
#include "replenishment/drilldown/documents.h"
#include "replenishment/handoff/quotation_handoff.h"
#include "replenishment/rules/tables.h"
#include "replenishment/screen/UReposicao.h"

namespace replenishment {

void TSimulaVenda::Button1Click() {
  // The grid as it goes: with the quantities a person changed, without the
  // rows left out; cds3 itself when nothing was changed.
  memtable::Table edited("cds3", GridFields());
  memtable::Table* grid = &cds3;
  if (!edits_.Empty()) {
    EditedCopy(edited);
    grid = &edited;
  }
  // The code as DBEdit2 shows it: a code other than the run's empties the
  // grid, so it is the grid's own.
  HandoffContext context{*grid,           summary_.branch_cnpj, DBEdit2->text().toStdString(),
                         *quotation_,     *progress_,           dialogs_,
                         folders_.windows};
  const std::string branch =
      run_origin_ ? CaptionOf(run_origin_->choices).branch : CaptionOf(ChoicesShown()).branch;
  context.branch_shown = branch;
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
  // Told before the screen goes, so that it does not just vanish.
  dialogs_.ShowMessage(
      "Orçamento da Reposição entregue ao sistema: " + HandoffSummary(FiguresOf(*grid)) +
      " para a filial " + branch + ".\n\nA tela de Reposição de Estoque será fechada.");
  close();
}

}  // namespace replenishment
