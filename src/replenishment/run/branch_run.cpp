#include "replenishment/run/branch_run.h"

#include <exception>

#include "data_module/UDatabase.h"
#include "platform/ui/dialogs.h"

namespace replenishment {

BranchRun::~BranchRun() {
  if (!finished_) branch_.Abandon();
}

void BranchRun::CleanUp() {
  finished_ = true;
  branch_.Finish();
}

bool OpenBranch(shell::TDados& dados, const std::string& connection_text, ui::Dialogs& dialogs) {
  dados.IBDatabase1.Close();
  dados.IBDatabase1.SetDatabaseName(connection_text);
  try {
    dados.IBDatabase1.Open();
  } catch (const std::exception& e) {
    dados.IBDatabase1.Close();
    dialogs.ShowMessage(std::string(kConnectFailed) + e.what());
    return false;
  }
  return true;
}

}  // namespace replenishment
