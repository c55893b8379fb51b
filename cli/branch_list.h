// The central directory's branch list, loaded as the screen loads it.
#pragma once

#include "data_module/UDatabase.h"
#include "platform/memtable/memtable.h"
#include "platform/ui/dialogs.h"

namespace cli {

// Loads the branch list of the central directory into cds1, the rows left
// out told through dialogs. False when it failed, its message shown.
bool LoadBranches(shell::TDados& dados, memtable::Table& cds1, ui::Dialogs& dialogs);

}  // namespace cli
