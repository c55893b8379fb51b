// Several branches refilled in one run, as the batch command's "distribuir"
// and the screen's "Várias filiais…" window do it: each branch's grid
// computed as "Processar" computes it, at most `parallel` at once, each on
// store and branch connections of its own, the head store's stock read once
// for all of them; then the stock of each key split across the branches.
//
// Example:
//   void Refill(memtable::Table& cds1, shell::TDados& store, replenishment::ProcessChoices c) {
//     std::vector<replenishment::DistributedBranch> branches(2);
//     branches[0].number = 1;
//     branches[1].number = 3;
//     replenishment::ComputeBranches(branches, c, {cds1, store, std::filesystem::current_path()});
//     replenishment::SplitBranches(branches, {});
//   }
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/memtable/memtable.h"
#include "replenishment/run/computation.h"
#include "replenishment/stock/allocation.h"

namespace shell {
class TDados;
}

namespace replenishment {

class WaitBoard;  // waits.h

struct DistributedBranch {
  std::int32_t number = 0;
  std::string name;  // as the branch list shows it
  // Once computed: the grid and its CNPJ; else the messages that stopped it.
  bool computed = false;
  std::vector<std::string> messages;
  std::unique_ptr<memtable::Table> grid;
  std::string cnpj;
  // Per grid row: the branch's own stock, sales per day and cover.
  std::vector<BranchFigures> figures;
  bool stock_missing = false;  // the branch has no estoque_detalhado
  // Once split: per grid row in grid order, and summed.
  std::vector<double> allocated;
  double need = 0;  // the rows' ENVIAR above 0
  double given = 0;
};

struct DistributionContext {
  const memtable::Table& cds1;  // the branch list
  shell::TDados& store;         // the connection the shared stock is read on
  std::filesystem::path working_folder;
  int parallel = 4;
  // Asked before each branch starts: true leaves the rest uncomputed.
  std::function<bool()> stop{};
  // Called on the worker's thread once a branch's grid is computed.
  std::function<void(std::size_t index, DistributedBranch&)> computed{};
  // Counts the branches ended, computed or not.
  std::atomic<std::size_t>* ended = nullptr;
  // Told whom each branch's run waits on; none: nobody is told.
  WaitBoard* waits = nullptr;
  // The journal's open proposals, read for each branch on a connection of
  // its own (ProcessContext::pending); none: nothing is pending.
  PendingReader pending{};
};

// Fills `branches` (numbers set, in the order given): names, grids or
// messages. Returns once every worker has ended.
void ComputeBranches(std::vector<DistributedBranch>& branches, const ProcessChoices& choices,
                     const DistributionContext& context);

// The computed branches whose own stock is not known, which the cover rule
// cannot serve, and the message that names them ("" for none).
std::string CoverRefusal(const std::vector<DistributedBranch>& branches);

// Splits the stock across the computed branches (in their order): fills
// allocated, need and given; the cover rule works on each branch's own
// stock and sales per day (an unknown stock counts as 0: see CoverRefusal).
void SplitBranches(std::vector<DistributedBranch>& branches, const SplitRules& rules);

// Puts each row's allocated quantity in POSSIV: what the hand-off sends.
void PutAllocatedInGrid(DistributedBranch& branch);

}  // namespace replenishment
