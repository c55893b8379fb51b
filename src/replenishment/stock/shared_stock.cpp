#include "replenishment/stock/shared_stock.h"

#include <stdexcept>

#include "data_module/UDatabase.h"
#include "platform/db/error.h"
#include "replenishment/stock/catalogue.h"

namespace replenishment {
namespace {

// The key exactly as bound to the lookup statement.
std::string LookupKey(const StockKey& k) { return catalogue::KeyText(k.product, k.size, k.colour); }

}  // namespace

SharedStock::SharedStock(shell::TDados& store) : store_(store) {}

void SharedStock::Prepare() {
  std::lock_guard lock(mutex_);
  PrepareLocked();
}

void SharedStock::PrepareLocked() {
  if (prepared_) return;
  prepared_ = true;
  try {
    db::Query& query = store_.QUECON2;
    store_.Database1.Open();
    if (store_.Database1.ConnectedDriver() != db::AliasConfig::Driver::Firebird) return;
    const stock_policy::Start start = stock_policy::OnCatalogue(true, ReadStockCatalogue(query));
    if (start == stock_policy::Start::Lookups) return;
    // Where an index serves the lookups, a table too large for an early
    // pass is looked up key by key, as one branch's run does.
    if (start == stock_policy::Start::CountRows &&
        !stock_policy::PassEarly(CountRowsUpTo(query, stock_policy::kPassRowsEarly)))
      return;
    table_.emplace();
    if (!table_->Read(query)) table_.reset();
  } catch (const db::Error& e) {
    table_.reset();
    if (!catalogue::PassMayFallBack(e)) failed_ = std::current_exception();
  } catch (const std::exception&) {
    // The lookups report what the store has to say.
    table_.reset();
  }
}

std::vector<double> SharedStock::Find(const std::vector<StockKey>& keys) {
  std::lock_guard lock(mutex_);
  PrepareLocked();
  if (failed_) std::rethrow_exception(failed_);
  if (table_) return table_->Find(keys);

  std::vector<StockKey> missing;
  for (const StockKey& k : keys) {
    if (looked_up_.count(LookupKey(k)) == 0) missing.push_back(k);
  }
  if (!missing.empty()) {
    std::vector<double> found;
    try {
      found = LookUpStock(store_.QUECON2, missing);
    } catch (const db::Error& e) {
      if (!catalogue::PassMayFallBack(e)) failed_ = std::current_exception();
      throw;
    }
    for (std::size_t i = 0; i < missing.size(); ++i) looked_up_[LookupKey(missing[i])] = found[i];
  }
  std::vector<double> result;
  result.reserve(keys.size());
  for (const StockKey& k : keys) result.push_back(looked_up_.at(LookupKey(k)));
  return result;
}

}  // namespace replenishment
