/*
 * Reads the shipments, the pending proposals and the stock on one thread, in that order, while the
 * caller works on the branch. The stock depends on the caller: Keys blocks until GiveKeys or
 * NoKeys sets keys_known_ under the mutex. Two atomic flags let the caller drop what is no longer
 * wanted, and a failure is kept in error instead of thrown. The public results belong to the
 * thread until Wait has returned.
 */
#include "replenishment/run/store_side.h"

#include <system_error>
#include <utility>

#include "platform/db/alias.h"
#include "platform/db/value.h"
#include "replenishment/sql/statements.h"

namespace replenishment {
namespace {

// The shipments statement with its parameters.
void SetShipments(db::Query& quecon, const ProcessChoices& choices,
                  const std::optional<std::int32_t>& sale_type, const std::string& cnpj) {
  quecon.ClearSql();
  quecon.AddSql(sql::Shipments(sale_type.has_value()));
  std::vector<db::Value> params{choices.start, choices.end, cnpj};
  if (sale_type) params.emplace_back(std::int64_t{*sale_type});
  quecon.SetParams(std::move(params));
}

}  // namespace

StoreSide::StoreSide(const db::AliasDatabase& store, const ProcessChoices& choices,
                     std::optional<std::int32_t> sale_type, std::string cnpj,
                     const StockSource& source, const PendingReader& pending_reader,
                     steps::StepObserver* observer)
    : store_(store),
      choices_(choices),
      sale_type_(sale_type),
      cnpj_(std::move(cnpj)),
      source_(source),
      pending_reader_(pending_reader),
      observer_(observer) {
  try {
    thread_ = std::thread([this] { Work(); });
  } catch (const std::system_error&) {
    // No thread to be had: the work runs in Wait, after the branch's.
  }
}

StoreSide::~StoreSide() {
  skip_shipments_ = true;
  NoKeys();
  if (thread_.joinable()) thread_.join();
}

void StoreSide::GiveKeys(std::vector<StockKey> keys) {
  std::lock_guard lock(mutex_);
  keys_ = std::move(keys);
  keys_known_ = true;
  changed_.notify_all();
}

void StoreSide::NoKeys() {
  // Set before the keys are declared known: a thread woken in Keys then finds the flag up and gets
  // null, where it would otherwise take keys given earlier.
  stop_stock_ = true;
  std::lock_guard lock(mutex_);
  keys_known_ = true;
  changed_.notify_all();
}

void StoreSide::NothingMatters() {
  skip_shipments_ = true;
  NoKeys();
}

void StoreSide::Wait() {
  if (thread_.joinable()) {
    thread_.join();
  } else if (!ran_inline_) {
    // Without a thread Work runs here, on the caller's thread, so GiveKeys or NoKeys must have
    // come before, or Keys could wait for good.
    ran_inline_ = true;
    Work();
  }
}

const std::vector<StockKey>* StoreSide::Keys(bool wait) {
  if (wait) Reached(observer_, steps::Step::StoreAwaitsKeys);
  std::unique_lock lock(mutex_);
  if (wait) changed_.wait(lock, [this] { return keys_known_; });
  // The pointer is used after the lock is released, so the keys may not be replaced while the
  // stock is being read.
  return keys_ && !stop_stock_ ? &*keys_ : nullptr;
}

void StoreSide::ReadPending() {
  journal::OpenProposals open;
  try {
    open = pending_reader_(*choices_.branch_number);
  } catch (const journal::Error& e) {
    // Shown only, the column is left empty; deducted, the run cannot go on.
    if (!choices_.deduct_pending) {
      pending_unread = e.what();
      return;
    }
    throw journal::Error(
        "Não foi possível ler os orçamentos pendentes (opção \"Descontar orçamentos "
        "pendentes\").\r\n\r\n" +
        std::string(e.what()));
  }
  MovementIndex since;
  // With no open proposal there is no oldest day: the query is skipped and pending is built on an
  // empty index.
  if (open.oldest_day) {
    db::Query& query = store_.Shipments;
    query.ClearSql();
    query.AddSql(sql::ShipmentsSince());
    query.SetParams({*open.oldest_day, cnpj_});
    query.Open();
    since.Read(query);
    query.Close();
  }
  pending.Build(open, since);
}

void StoreSide::Work() noexcept {
  Reached(observer_, steps::Step::StoreBegins);
  try {
    if (!skip_shipments_ && choices_.deduct_shipped) {
      db::Query& query = store_.Shipments;
      SetShipments(query, choices_, sale_type_, cnpj_);
      query.Open();
      shipments.Read(query);
      query.Close();
    }
    if (!skip_shipments_ && pending_reader_) ReadPending();
    // A stock source given by the caller takes the place of the store's own read and is called
    // once the keys are in; ReadStock may ask for them without waiting.
    if (!stop_stock_ && source_) {
      const std::vector<StockKey>* keys = Keys(true);
      if (keys != nullptr) stock = source_(*keys);
    } else if (!stop_stock_) {
      store_.Database.Open();
      const bool firebird =
          store_.Database.ConnectedDriver() == db::AliasConfig::Driver::Firebird;
      stock = ReadStock(
          store_.Stock, firebird, [this](bool wait) { return Keys(wait); }, &stop_stock_);
      // The keys are not needed once their stock is read.
      std::lock_guard lock(mutex_);
      keys_.reset();
    }
  } catch (...) {
    error = std::current_exception();
  }
  Reached(observer_, steps::Step::StoreEnds);
  // A close that ran past its bound fails the run as a read would.
  if (!error) {
    try {
      store_.Database.Detach();
    } catch (...) {
      error = std::current_exception();
    }
  }
}

}  // namespace replenishment
