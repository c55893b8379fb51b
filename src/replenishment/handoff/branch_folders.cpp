#include "replenishment/handoff/branch_folders.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "platform/env/system_reason.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/progress.h"

namespace replenishment {
namespace {

namespace fs = std::filesystem;

// A new empty folder beside the branch folders, removed with what it holds
// when it goes.
class StagingFolder {
 public:
  StagingFolder(const fs::path& parent, const std::string& name) {
    std::string pattern = (parent / ("." + name + ".XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error("Não foi possível criar uma pasta em \"" + parent.string() +
                               "\": " + env::SystemReason(errno) + ".");
    }
    path_ = pattern;
  }
  ~StagingFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

[[noreturn]] void ThrowPlacing(const fs::path& target, int error) {
  throw std::runtime_error("Não foi possível gravar a pasta \"" + target.string() +
                           "\": " + env::SystemReason(error) + ".");
}

// Puts the folder `ready` in place of `target`: at once when there is none,
// else exchanged with the old one in one step, the old one left at `ready`
// for its owner to remove.
void PlaceFolder(const fs::path& ready, const fs::path& target) {
  if (::rename(ready.c_str(), target.c_str()) == 0) return;
  const int error = errno;
  if (error != EEXIST && error != ENOTEMPTY) ThrowPlacing(target, error);
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(target, ec))) ThrowPlacing(target, ENOTDIR);
  if (::renameat2(AT_FDCWD, ready.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
    ThrowPlacing(target, errno);
  }
}

}  // namespace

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
  const StagingFolder probe(output, "teste");
}

HandoffResult WriteBranchFolder(const fs::path& output, std::int32_t branch, memtable::Table& grid,
                                const std::string& cnpj, const std::string& sale_type) {
  const fs::path target = output / BranchFolderName(branch);
  const StagingFolder staging(output, BranchFolderName(branch));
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
  PlaceFolder(ready, target);
  result.cnpj_file = target / result.cnpj_file.filename();
  result.item_file = target / result.item_file.filename();
  result.colour_file = target / result.colour_file.filename();
  return result;
}

}  // namespace replenishment
