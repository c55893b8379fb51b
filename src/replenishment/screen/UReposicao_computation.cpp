// "Processar" (BitBtn1Click) and the rule that empties the grid when a
// choice changes (DBEdit1Change).
#include <QLineEdit>

#include "data_module/UDatabase.h"
#include "platform/env/numbers.h"
#include "replenishment/rules/rules.h"
#include "replenishment/run/branch_link.h"
#include "replenishment/run/local_address.h"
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
  WarmBranch();
  edits_.Clear();
  CloseDrillDowns();
  run_origin_.reset();
  // Before the first run the grid is not open and stays so.
  if (!cds3.Active()) return;
  cds3.Close();
  cds3.CreateDataSet();
  SetTotalCaption(0);
}

void TSimulaVenda::WarmBranch() {
  if (!cds2.Active() || cds2.IsNull("empresa") || !cds1.Active() || closed_) return;
  const std::int32_t number = cds2.AsInteger("empresa");
  // The list's row of the branch, found without moving its current row.
  const std::size_t key = cds1.FieldIndex("NUMERO");
  std::size_t row = 0;
  for (; row < cds1.StoredRowCount(); ++row) {
    const memtable::Value id = cds1.ValueAt(row, key);
    if (const auto* n = std::get_if<std::int32_t>(&id); n && *n == number) break;
  }
  if (!branch_link_) branch_link_ = std::make_unique<BranchLink>();
  if (row == cds1.StoredRowCount()) {
    branch_link_->Drop();
    return;
  }
  const auto text = [&](const char* field) {
    const memtable::Value v = cds1.ValueAt(row, cds1.FieldIndex(field));
    const auto* s = std::get_if<std::string>(&v);
    return s ? *s : std::string();
  };
  try {
    const rules::BranchAddress where = rules::AddressOf(ReadLocalAddress(folders_.working),
                                                        text("ip"), text("porta"), text("arquivo"));
    if (where.refusal.empty()) {
      branch_link_->Warm(dados_.IBDatabase1, where.connection_text);
      return;
    }
  } catch (const std::exception&) {
    // "Processar" tells what is wrong with the override file.
  }
  branch_link_->Drop();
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
