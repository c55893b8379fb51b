/*
 * Fills cds1 with the central directory's branches, reading through the data module's QueCon with
 * parameters and scramble factor from the current settings, which must therefore be loaded first;
 * a failure is shown through dialogs and returned as false.
 */
#include "cli/branch_list.h"

#include <string>

#include "directory/scrambled.h"
#include "directory/uquorin_param.h"
#include "platform/env/settings.h"

namespace cli {

bool LoadBranches(shell::TDados& dados, memtable::Table& cds1, ui::Dialogs& dialogs) {
  directory::Tquorin_param holder(env::CurrentSettings());
  std::string customer;
  const auto loaded = directory::LoadBranchList(dados.QueCon, holder, cds1,
                                                directory::ScrambleFactor(env::CurrentSettings()),
                                                customer, dialogs);
  if (loaded.kind != directory::BranchListOutcome::Kind::Loaded) {
    dialogs.ShowMessage(loaded.message);
    return false;
  }
  return true;
}

}  // namespace cli
