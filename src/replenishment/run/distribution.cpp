/*
 * Computes several branches in parallel, then divides the store's stock among them.
 * ComputeBranches lets workers draw branch indexes from one atomic counter; each worker keeps its
 * own data module and branch list, while all share one SharedStock. A branch that fails keeps its
 * messages and loses its grid, so later steps look at the computed flag first. SplitBranches needs
 * the finished grids, and PutAllocatedInGrid needs the allocation that SplitBranches leaves
 * behind.
 */
#include "replenishment/run/distribution.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <system_error>
#include <thread>
#include <variant>

#include "data_module/UDatabase.h"
#include "directory/uquorin_param.h"
#include "platform/ui/dialogs.h"
#include "replenishment/rules/tables.h"
#include "replenishment/run/choices.h"
#include "replenishment/run/waits.h"
#include "replenishment/stock/shared_stock.h"

namespace replenishment {
namespace {

// The branch list as rows of values, read by every worker into a list of
// its own.
using ListRows = std::vector<std::vector<memtable::Value>>;

ListRows Snapshot(const memtable::Table& cds1) {
  ListRows rows;
  const std::size_t fields = cds1.FieldDefs().size();
  for (std::size_t r = 0; r < cds1.StoredRowCount(); ++r) {
    std::vector<memtable::Value> row;
    for (std::size_t f = 0; f < fields; ++f) row.push_back(cds1.ValueAt(r, f));
    rows.push_back(std::move(row));
  }
  return rows;
}

// Values are matched to fields by position, so the target must define its fields in the same order
// as the table the rows were taken from.
void Restore(const ListRows& rows, memtable::Table& cds1) {
  cds1.CreateDataSet();
  const auto& defs = cds1.FieldDefs();
  for (const auto& row : rows) {
    cds1.Append();
    for (std::size_t f = 0; f < defs.size(); ++f) cds1.Set(defs[f].name, row[f]);
    cds1.Post();
  }
}

// A worker's own data module and branch list, used for one branch after
// another as the screen uses its own.
struct Worker {
  // Members are initialised before this body runs, so cds1 already has its fields when the rows go
  // in.
  explicit Worker(const ListRows& list) { Restore(list, cds1); }
  shell::TDados dados;
  memtable::Table cds1{"cds1", directory::BranchListFields()};
};

// Takes choices by value because number and name are overwritten for this branch. Dialogs are
// recorded rather than shown, and an exception ends up among the messages, so one failing branch
// does not stop the others.
void ComputeBranch(std::size_t index, DistributedBranch& branch, Worker& worker,
                   ProcessChoices choices, const DistributionContext& context, SharedStock& stock) {
  ui::RecordingDialogs dialogs;
  try {
    branch.grid = std::make_unique<memtable::Table>("cds3", GridFields());
    choices.branch_number = branch.number;
    choices.branch_name_shown = ChooseBranch(worker.cds1, branch.number);
    GridSummary summary;
    ProcessContext process{worker.cds1, *branch.grid, worker.dados, dialogs,
                           context.working_folder};
    process.stock = stock.Source();
    process.pending = context.pending;
    // Declared outside the if so that the entry outlives the Processar call that reports to it
    // through a raw pointer.
    std::optional<WaitBoard::Entry> waiting;
    if (context.waits != nullptr) process.progress = &waiting.emplace(*context.waits);
    branch.computed = Processar(choices, process, summary) == ProcessOutcome::Computed;
    branch.cnpj = summary.branch_cnpj;
    branch.figures = std::move(summary.branch);
    branch.stock_missing = summary.branch_stock_missing;
    // Runs inside the try: an exception from the callback also turns the branch into an uncomputed
    // one and drops its grid.
    if (branch.computed && context.computed) context.computed(index, branch);
  } catch (const std::exception& e) {
    branch.computed = false;
    dialogs.ShowError(e.what());
  }
  branch.messages = dialogs.Texts();
  if (!branch.computed) branch.grid.reset();
}

}  // namespace

void ComputeBranches(std::vector<DistributedBranch>& branches, const ProcessChoices& choices,
                     const DistributionContext& context) {
  {
    memtable::Table names("cds1", directory::BranchListFields());
    Restore(Snapshot(context.cds1), names);
    // Named before any worker starts, so a branch skipped by stop still has its name. An exception
    // here reaches the caller.
    for (DistributedBranch& b : branches) b.name = ChooseBranch(names, b.number);
  }
  const ListRows list = Snapshot(context.cds1);
  SharedStock stock(context.store);
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    std::optional<Worker> worker;
    // Each index is handed out once, so no two workers write to the same branch and the vector
    // needs no lock.
    for (std::size_t i = next++; i < branches.size(); i = next++) {
      // After a stop the loop still runs through the remaining indexes, so the ended count reaches
      // the number of branches.
      if (!context.stop || !context.stop()) {
        try {
          // Built on the first branch and reused. If building throws, the optional stays empty and
          // the next branch tries again.
          if (!worker) worker.emplace(list);
          ComputeBranch(i, branches[i], *worker, choices, context, stock);
        } catch (const std::exception& e) {
          branches[i].messages = {e.what()};
        }
      }
      if (context.ended != nullptr) ++*context.ended;
    }
  };
  // A parallel of 0 or less counts as 1, and 4 with two branches gives 2. The calling thread is
  // one of them, hence the loop below starting at 1.
  const std::size_t threads = std::min<std::size_t>(
      static_cast<std::size_t>(std::max(context.parallel, 1)), branches.size());
  std::vector<std::thread> workers;
  try {
    // The stock is read while the first branches connect and sell; without
    // this thread the first branch to need it reads it.
    workers.emplace_back([&stock] { stock.Prepare(); });
    for (std::size_t t = 1; t < threads; ++t) workers.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads than asked: those started and this one do the work.
  }
  work();
  // The threads hold references to locals of this function, so they must end before it returns.
  for (std::thread& w : workers) w.join();
}

std::string CoverRefusal(const std::vector<DistributedBranch>& branches) {
  std::string names;
  std::size_t count = 0;
  for (const DistributedBranch& b : branches) {
    if (!b.computed || !b.stock_missing) continue;
    char number[16];
    std::snprintf(number, sizeof number, "%02d", static_cast<int>(b.number));
    names += (count++ == 0 ? "" : ", ") + std::string(number);
    if (!b.name.empty()) names += " (" + b.name + ")";
  }
  if (count == 0) return "";
  const bool one = count == 1;
  return std::string(one ? "A filial " : "As filiais ") + names + (one ? " não tem" : " não têm") +
         " a tabela de estoque (estoque_detalhado), e o critério cobertura precisa do estoque de "
         "cada filial: " +
         (one ? "tire-a" : "tire-as") + " da distribuição ou use outro critério.";
}

// grids, numbers, computed and cover are filled in step, so index g means the same branch in each,
// and in the result. With branches 1, 2 and 3 where 2 failed, g = 1 is branch 3.
void SplitBranches(std::vector<DistributedBranch>& branches, const SplitRules& rules) {
  std::vector<const memtable::Table*> grids;
  std::vector<std::int32_t> numbers;
  std::vector<DistributedBranch*> computed;
  GridsCover cover;
  for (DistributedBranch& b : branches) {
    if (!b.computed) continue;
    grids.push_back(b.grid.get());
    numbers.push_back(b.number);
    computed.push_back(&b);
    if (rules.rule == AllocationRule::Cover) {
      std::vector<RowCover>& rows = cover.emplace_back();
      rows.reserve(b.figures.size());
      for (const BranchFigures& f : b.figures) rows.push_back({f.stock.value_or(0), f.speed});
    }
  }
  auto given =
      AllocateGrids(grids, numbers, rules, rules.rule == AllocationRule::Cover ? &cover : nullptr);
  for (std::size_t g = 0; g < computed.size(); ++g) {
    DistributedBranch& b = *computed[g];
    const memtable::Table& grid = *b.grid;
    const std::size_t to_send = grid.FieldIndex("ENVIAR");
    b.need = 0;
    b.given = 0;
    for (std::size_t row = 0; row < given[g].size(); ++row) {
      const memtable::Value need = grid.ValueAt(row, to_send);
      // Null, non-double and negative values add nothing: 5, -2 and null give a need of 5.
      if (const auto* n = std::get_if<double>(&need); n != nullptr && *n > 0) b.need += *n;
      b.given += given[g][row];
    }
    b.allocated = std::move(given[g]);
  }
}

// Call only for a computed branch after the split: the grid must exist and allocated must hold one
// entry per row, in the order the cursor walks.
void PutAllocatedInGrid(DistributedBranch& branch) {
  memtable::Table& grid = *branch.grid;
  std::size_t row = 0;
  for (grid.First(); !grid.Eof(); grid.Next(), ++row) {
    grid.Edit();
    grid.Set("POSSIV", branch.allocated[row]);
    grid.Post();
  }
  grid.First();
}

}  // namespace replenishment
