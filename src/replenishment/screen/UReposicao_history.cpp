// "Histórico" (BitBtn6Click): the journal's proposals of the chosen branch.
#include "platform/env/settings.h"
#include "replenishment/screen/UReposicao.h"
#include "replenishment/screen/history_window.h"

namespace replenishment {

void TSimulaVenda::BitBtn6Click() {
  std::optional<std::int32_t> branch;
  // Stays empty while the choices record is closed or names no branch, so the window opens even
  // then.
  if (cds2.Active() && !cds2.IsNull("empresa")) branch = cds2.AsInteger("empresa");
  std::string caption = DBEdit1->text().toStdString();
  const std::string name = DBLookupComboBox1->currentText().toStdString();
  if (!name.empty()) caption += " - " + name;
  // Keep lists it with the drill-down windows, so a choice change that empties the grid closes it
  // too, through CloseDrillDowns.
  Keep(new HistoryWindow(journal::PlaceOf(env::CurrentSettings()), branch, caption, dialogs_,
                         this));
}

}  // namespace replenishment
