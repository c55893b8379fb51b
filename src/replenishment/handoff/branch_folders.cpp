#include "replenishment/handoff/branch_folders.h"

#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "platform/env/files.h"
#include "platform/env/system_reason.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/progress.h"

namespace replenishment {

namespace fs = std::filesystem;

std::string BranchFolderName(std::int32_t branch) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", static_cast<int>(branch));
  return buf;
}

void PrepareBranchFolders(const fs::path& output) {
  std::error_code ec;
  fs::create_directories(output, ec);
  if (!fs::is_directory(output)) {
    throw std::runtime_error("Não foi possível criar a pasta de saída \"" + output.string() +
                             "\"" + (ec ? ": " + env::SystemReason(ec.value()) : "") + ".");
  }
  const env::StagingFolder probe(output, "teste");
}

HandoffResult WriteBranchFolder(const fs::path& output, std::int32_t branch, memtable::Table& grid,
                                const std::string& cnpj, const std::string& sale_type) {
  const fs::path target = output / BranchFolderName(branch);
  const env::StagingFolder staging(output, BranchFolderName(branch));
  // The hand-off writes into <windows>/temp: the staging folder plays the
  // Windows folder and its "temp" becomes the branch's folder.
  const fs::path ready = HandoffFolder(staging.Path());
  fs::create_directory(ready);
  ui::RecordingDialogs answered_yes;
  QuotationTables tables;
  ui::CountingProgress progress;
  HandoffContext context{grid, cnpj, sale_type, tables, progress, answered_yes, staging.Path()};
  HandoffResult result = GerarOrcamento(context);
  if (result.outcome != HandoffOutcome::Written) {
    std::string told = "O orçamento não foi gerado.";
    for (const auto& entry : answered_yes.entries) {
      if (entry.kind != ui::RecordingDialogs::Entry::Kind::Question) told = entry.text;
    }
    throw std::runtime_error(told);
  }
  env::PlaceFolder(ready, target);
  result.cnpj_file = target / result.cnpj_file.filename();
  result.item_file = target / result.item_file.filename();
  result.colour_file = target / result.colour_file.filename();
  return result;
}

}  // namespace replenishment
