/*
 * Writes the hand-off of one branch after another into numbered folders under one output folder.
 * PrepareBranchFolders makes and probes that output folder first; WriteBranchFolder then runs
 * GerarOrcamento inside a staging folder and puts the finished folder in place last. An error
 * thrown before that step leaves the branch's folder as it was.
 */
#include "replenishment/handoff/branch_folders.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "platform/env/files.h"
#include "platform/env/system_reason.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/progress.h"

namespace replenishment {

namespace fs = std::filesystem;

namespace {

constexpr const char* kProbe = "teste";

// A name BranchFolderName gives, or the probe's.
bool StagedHere(std::string_view name) {
  // The probe's name has no digits, so it needs its own case for a leftover probe to be
  // recognised.
  if (name == kProbe) return true;
  // "-01" is tested as "01"; "7" and "-" are refused, since a branch name has two digits at least.
  if (!name.empty() && name.front() == '-') name.remove_prefix(1);
  return name.size() >= 2 &&
         std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string BranchFolderName(std::int32_t branch) {
  char buf[16];
  // Widened first, because negating the lowest 32-bit number would overflow.
  const long long n = branch;
  std::snprintf(buf, sizeof buf, "%s%02lld", n < 0 ? "-" : "", n < 0 ? -n : n);
  return buf;
}

void PrepareBranchFolders(const fs::path& output) {
  std::error_code ec;
  fs::create_directories(output, ec);
  std::error_code is_ec;
  // The folder's existence decides, not ec; the creation error is kept as the likelier reason to
  // show.
  if (!fs::is_directory(output, is_ec)) {
    if (!ec) ec = is_ec;
    throw std::runtime_error("Não foi possível criar a pasta de saída \"" + output.string() +
                             "\": " + env::SystemReason(ec ? ec.value() : ENOTDIR) + ".");
  }
  // What runs killed while they wrote left here.
  env::RemoveStaleStagingFolders(output, StagedHere, std::chrono::minutes(1));
  const env::StagingFolder probe(output, kProbe);
}

HandoffResult WriteBranchFolder(const fs::path& output, std::int32_t branch, memtable::Table& grid,
                                const std::string& cnpj, const std::string& sale_type) {
  const fs::path target = output / BranchFolderName(branch);
  const env::StagingFolder staging(output, BranchFolderName(branch));
  // The hand-off writes into <windows>/temp: the staging folder plays the
  // Windows folder and its "temp" becomes the branch's folder.
  const fs::path ready = HandoffFolder(staging.Path());
  // create_directory returns false without an error when the folder already exists, hence EEXIST.
  if (std::error_code ec; !fs::create_directory(ready, ec) || ec) {
    throw std::runtime_error("Não foi possível gravar a pasta \"" + target.string() + "\": " +
                             env::SystemReason(ec ? ec.value() : EEXIST) + ".");
  }
  ui::RecordingDialogs answered_yes;
  QuotationTables tables;
  ui::CountingProgress progress;
  HandoffContext context{grid, cnpj, sale_type, tables, progress, answered_yes, staging.Path()};
  HandoffResult result = GerarOrcamento(context);
  if (result.outcome != HandoffOutcome::Written) {
    // The last entry that is not a question becomes the error text.
    std::string told = "O orçamento não foi gerado.";
    for (const auto& entry : answered_yes.entries) {
      if (entry.kind != ui::RecordingDialogs::Entry::Kind::Question) told = entry.text;
    }
    throw std::runtime_error(told);
  }
  env::PlaceFolder(ready, target);
  // The result still points into the staging folder, so each path is rebuilt under the target with
  // its file name.
  result.cnpj_file = target / result.cnpj_file.filename();
  result.item_file = target / result.item_file.filename();
  result.colour_file = target / result.colour_file.filename();
  return result;
}

}  // namespace replenishment
