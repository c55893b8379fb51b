#include "cli/run.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "cli/branch_list.h"
#include "cli/stderr_dialogs.h"
#include "platform/env/settings.h"
#include "platform/format/format.h"
#include "replenishment/handoff/handoff_record.h"
#include "replenishment/run/choices.h"

namespace cli {
namespace {

// "--progresso": each phase as it begins, and its rows read at most once a
// second, one line each; the server each side waits on as the run turns to it.
class StderrProgress : public replenishment::ProcessProgress {
 public:
  void Reached(replenishment::Phase phase, std::size_t rows) override {
    const auto now = std::chrono::steady_clock::now();
    if (phase == last_ && (rows == 0 || now - printed_ < std::chrono::seconds(1))) return;
    last_ = phase;
    printed_ = now;
    std::string line = replenishment::PhaseText(phase);
    if (rows > 0) {
      line += " " + ui::FormatFloat("#,##0", static_cast<double>(rows)) + " linhas";
    }
    PrintMessage(line);
  }
  // A line has no time of its own to change: the server is named once, as
  // the run turns to it, before the phases that wait on it.
  void WaitsOn(const std::string& server) override {
    if (!server.empty()) PrintMessage(replenishment::WaitingText(server));
  }

 private:
  std::optional<replenishment::Phase> last_;
  std::chrono::steady_clock::time_point printed_{};
};

}  // namespace

bool Compute(Run& run) {
  replenishment::ProcessChoices& choices = run.choices;
  if (!LoadBranches(run.dados, run.cds1, run.dialogs)) return false;
  choices.branch_name_shown = replenishment::ChooseBranch(run.cds1, *choices.branch_number);
  if (choices.deduct_shipped && !choices.sale_type_code.empty()) {
    choices.sale_type_named = replenishment::SaleTypeNamed(run.dados, choices.sale_type_code);
  }

  replenishment::ProcessContext context{run.cds1, run.cds3, run.dados, run.dialogs,
                                        std::filesystem::current_path()};
  StderrProgress progress;
  if (run.show_progress) context.progress = &progress;
  if (run.read_pending || choices.deduct_pending) {
    context.pending = replenishment::JournalPending(env::CurrentSettings());
  }
  return replenishment::Processar(choices, context, run.summary) ==
         replenishment::ProcessOutcome::Computed;
}

}  // namespace cli
