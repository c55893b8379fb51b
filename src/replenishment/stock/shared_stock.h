// The head store's stock read once for the runs of several branches: every
// branch of a distribution is given the same quantity for the same product,
// size and colour, whatever the moment its run asks, and the store's table
// is not read again for each branch.
//
// Example:
//   #include "replenishment/run/computation.h"
//   void ShareStock(shell::TDados& store, std::vector<replenishment::ProcessContext>& branches) {
//     replenishment::SharedStock stock(store);  // store: a connection of its own
//     for (replenishment::ProcessContext& context : branches) context.stock = stock.Source();
//     // ... each branch's Processar, while stock lives
//   }
//
// On a Firebird store whose texts compare byte for byte, the table is read
// in one pass, unless an index serves the lookups and the table is too large
// for an early pass (stock_policy.h); otherwise, and when the pass fails,
// each key is looked up once and kept. Safe to ask from several
// threads: one reads at a time, on the one store connection.
#pragma once

#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "replenishment/stock/stock.h"

namespace shell {
class TDados;
}

namespace replenishment {

class SharedStock {
 public:
  explicit SharedStock(shell::TDados& store);
  SharedStock(const SharedStock&) = delete;
  SharedStock& operator=(const SharedStock&) = delete;

  // Decides how to read and, for a pass, reads the table; the first Find
  // does it when nobody did before. Throws nothing: a failure is met again,
  // and thrown, by the lookups of Find; a bound that passed (or a cancel) is
  // thrown by every Find from then on, without asking the store again.
  void Prepare();
  // The stock of each key; throws the store's error.
  std::vector<double> Find(const std::vector<StockKey>& keys);
  StockSource Source() {
    return [this](const std::vector<StockKey>& keys) { return Find(keys); };
  }

 private:
  void PrepareLocked();

  shell::TDados& store_;
  std::mutex mutex_;
  bool prepared_ = false;
  std::optional<StockTable> table_;
  std::exception_ptr failed_;
  std::unordered_map<std::string, double> looked_up_;
};

}  // namespace replenishment
