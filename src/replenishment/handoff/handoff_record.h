// The journal put to use by the hand-offs and the runs: a hand-off written
// becomes a proposal of the journal the settings name, and a run reads what
// that journal holds open for its branch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "replenishment/run/computation.h"
#include "replenishment/journal/journal.h"
#include "replenishment/rules/branch_figures.h"

namespace env {
class Settings;
}
namespace memtable {
class Table;
}

namespace replenishment {

struct HandoffResult;

// What a hand-off was made from besides its grid.
struct HandoffSource {
  const char* origin = "";  // "tela", "orcamento", "distribuir"
  const ProcessChoices& choices;
  std::string branch_name;
  std::string branch_cnpj;
  std::string sale_type_code;  // as written into cnpj.xml
  // The branch's figures per grid row, as the run read them (GridSummary);
  // none: its stock is not recorded.
  const std::vector<BranchFigures>* branch = nullptr;
};

// The proposal of a hand-off just written: its grid rows with POSSIV above
// 0, in grid order, with the figures they were computed from, the files'
// digests, the moment and both users.
journal::Proposal ProposalOf(const memtable::Table& cds3, const HandoffResult& written,
                             const HandoffSource& source, const env::Settings& settings);

// Records it in the journal of the settings and returns its number; a
// journal that cannot be opened or written throws journal::Error.
std::int64_t RecordProposal(journal::Proposal& proposal, const env::Settings& settings);

// What the person is told when the hand-off was done but not recorded.
std::string NotRecordedMessage(const std::string& why);

// ProcessContext::pending over the journal of the settings, as of today.
PendingReader JournalPending(const env::Settings& settings);

// The name of the user running the program.
std::string SystemUserName();

}  // namespace replenishment
