// The store's part of a "Processar" run, on a thread of its own beside the
// branch's statements.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "data_module/store_connection.h"
#include "replenishment/run/movements.h"
#include "replenishment/stock/stock.h"

namespace replenishment {

// The shipments, what is pending, then the stock, on a store connection of its own, while
// the caller reads the branch and keeps the data module's. The caller hands
// it the grid's keys, or tells it none will come.
class StoreSide {
 public:
  StoreSide(const db::AliasDatabase& store, const ProcessChoices& choices,
            std::optional<std::int32_t> sale_type, std::string cnpj, const StockSource& source,
            const PendingReader& pending_reader, steps::StepObserver* observer);
  // Whatever way the run ends, the thread is stopped and waited for before
  // the connections are left.
  ~StoreSide();
  StoreSide(const StoreSide&) = delete;
  StoreSide& operator=(const StoreSide&) = delete;

  void GiveKeys(std::vector<StockKey> keys);
  // No keys will come: the stock is given up as soon as possible.
  void NoKeys();
  // The shipments are not wanted either: not started if not yet begun.
  void NothingMatters();

  // Waits for the work; after it the results below may be read.
  void Wait();

  MovementIndex shipments;
  // What the journal's open proposals still hold, after the shipments.
  PendingIndex pending;
  std::string pending_unread;  // why the journal could not be read, when not deducted
  std::vector<double> stock;
  std::exception_ptr error;  // the store's failure, if any

 private:
  const std::vector<StockKey>* Keys(bool wait);
  void ReadPending();
  void Work() noexcept;

  // Used by the thread alone until Wait returns; closed once it has ended.
  shell::StoreConnection store_;
  const ProcessChoices& choices_;
  const std::optional<std::int32_t> sale_type_;
  const std::string cnpj_;
  const StockSource& source_;
  const PendingReader& pending_reader_;
  steps::StepObserver* const observer_;
  std::atomic<bool> skip_shipments_{false};
  std::atomic<bool> stop_stock_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool keys_known_ = false;
  std::optional<std::vector<StockKey>> keys_;
  bool ran_inline_ = false;
  std::thread thread_;  // last: it starts once everything above is built
};

}  // namespace replenishment
