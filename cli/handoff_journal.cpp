/*
 * Builds a proposal from the grid and the hand-off just written, then stores it under the current
 * settings. Both steps share one try block, so a std::exception from either becomes a printed
 * message and nullopt rather than ending the command.
 */
#include "cli/handoff_journal.h"

#include "cli/stderr_dialogs.h"
#include "platform/env/settings.h"

namespace cli {

std::optional<std::int64_t> RecordHandoff(const memtable::Table& grid,
                                          const replenishment::HandoffResult& written,
                                          const replenishment::HandoffSource& source,
                                          const std::string& prefix) {
  const env::Settings& settings = env::CurrentSettings();
  try {
    journal::Proposal proposal = replenishment::ProposalOf(grid, written, source, settings);
    return replenishment::RecordProposal(proposal, settings);
  } catch (const std::exception& e) {
    PrintMessage(prefix + replenishment::NotRecordedMessage(e.what()));
    return std::nullopt;
  }
}

}  // namespace cli
