/*
 * Finds the stock of product, size and colour keys, either by one pass over the whole table into
 * hash maps or by batches of keyed lookups. ReadStock chooses from the catalogue, the row count
 * and the number of keys; StockTable::Read and Find do the pass, LookUpStock the batches. A failed
 * pass gives way to the lookups unless a bound passed or the work was cancelled. Both ways keep
 * the first row of a key and give 0 for a key without one, so the choice does not show in the
 * result. All steps share one query and so run one after another.
 */
#include "replenishment/stock/stock.h"

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "platform/db/error.h"
#include "platform/db/query.h"
#include "replenishment/sql/statements.h"
#include "replenishment/stock/catalogue.h"

namespace replenishment {
namespace {

using catalogue::KeyAsTheStoreCompares;

bool Stopped(const std::atomic<bool>* stop) {
  return stop != nullptr && stop->load(std::memory_order_relaxed);
}

}  // namespace

// COR must be a whole number because the hash key writes it as an integer. QUANT only has to
// exist, as it is never compared.
StockCatalogue ReadStockCatalogue(db::Query& store) {
  using Kind = catalogue::KeyColumn::Kind;
  const catalogue::KeyedTable table = catalogue::ReadKeyedTable(
      store, sql::kStockTableName,
      {{"COD_PROD", Kind::Text}, {"TAMANHO", Kind::Text}, {"COR", Kind::WholeNumber}}, {"QUANT"});
  StockCatalogue result;
  result.table_found = !table.columns.empty();
  result.columns_found = table.columns_found;
  result.hash_compares_as_server = table.hash_compares_as_server;
  result.lookup_index = table.lookup_index;
  return result;
}

// Returns false when `go_on` ends the pass; the maps then hold only part of the table, and a key
// not yet met would read as 0, so the caller must drop the table.
bool StockTable::Read(db::Query& store, const std::function<bool(std::size_t)>& go_on) {
  numbers_.Clear();
  others_.Clear();
  texts_.clear();
  store.ClearSql();
  store.AddSql(sql::kStockPass);
  store.SetParams({});
  std::size_t read = 0;
  store.Open();
  // Found once; each row read by place.
  const std::size_t product_at = store.FieldIndex("cod_prod"), size_at = store.FieldIndex("tamanho"),
                    colour_at = store.FieldIndex("cor"), quant_at = store.FieldIndex("quant");
  std::string product_text, size_text;
  for (; !store.Eof(); store.Next(), ++read) {
    // Asked before the first row too, with 0. `read` also counts the rows skipped below, so it
    // measures progress through the table and not the number of keys kept.
    if (go_on && read % kRowsBetweenQuestions == 0 && !go_on(read)) {
      store.Close();
      return false;
    }
    const db::FieldRef product = store.FieldRefAt(product_at);
    const db::FieldRef size = store.FieldRefAt(size_at);
    const db::FieldRef colour = store.FieldRefAt(colour_at);
    // A NULL key equals nothing.
    if (product.IsNull() || size.IsNull() || colour.IsNull()) continue;
    // The server's order: a lookup through an index fetches its rows in the
    // order of their places in the table as well, so the first row a pass
    // meets is the first row the lookup gives.
    const std::string key = KeyAsTheStoreCompares(product.AsText(product_text),
                                                  size.AsText(size_text), colour.AsInteger());
    // Both maps are checked because the key's first row may be in either; a later number would
    // otherwise win over an earlier text, as Find looks in `numbers_` first.
    if (numbers_.Find(key) != nullptr || others_.Find(key) != nullptr) continue;
    const db::FieldRef quant = store.FieldRefAt(quant_at);
    if (quant_name_ != quant.Name()) quant_name_ = quant.Name();
    const db::Value& raw = quant.Raw();
    // NULL is kept with the numbers. Any other value stays raw, so its conversion waits until Find
    // is asked for that very key.
    if (std::holds_alternative<double>(raw) || std::holds_alternative<std::int64_t>(raw) ||
        std::holds_alternative<std::monostate>(raw)) {
      numbers_.TryAdd(key, quant.AsFloat());
    } else {
      // The place is taken before the push: the first raw value gets 0, the next 1.
      others_.TryAdd(key, static_cast<std::uint32_t>(texts_.size()));
      texts_.push_back(raw);
    }
  }
  store.Close();
  return true;
}

std::vector<double> StockTable::Find(const std::vector<StockKey>& keys) const {
  std::vector<double> result(keys.size(), 0.0);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::string key = KeyAsTheStoreCompares(keys[i].product, keys[i].size, keys[i].colour);
    if (const double* number = numbers_.Find(key)) {
      result[i] = *number;
    } else if (const std::uint32_t* text = others_.Find(key)) {
      result[i] = db::Field(quant_name_, texts_[*text]).AsFloat();
    }
  }
  return result;
}

std::size_t CountRowsUpTo(db::Query& store, std::size_t limit) {
  return catalogue::CountRowsUpTo(store, sql::kStockRowsUpTo, limit);
}

// Each key in a branch of its own so that every key gets the rows, in the
// order, that its own lookup would give.
std::vector<double> LookUpStock(db::Query& store, const std::vector<StockKey>& keys,
                                const std::atomic<bool>* stop) {
  std::vector<double> result(keys.size(), 0.0);
  if (keys.empty()) return result;
  store.ClearSql();
  // The text is set once for all batches and only the parameters change.
  store.AddSql(sql::StockBatch(sql::kStockBatchSize));
  std::vector<bool> seen;
  for (std::size_t first = 0; first < keys.size(); first += sql::kStockBatchSize) {
    // After a stop the keys of the batches not read stay 0, which looks the same as no stock.
    if (Stopped(stop)) break;
    std::vector<db::Value> params;
    params.reserve(3 * sql::kStockBatchSize);
    for (std::size_t k = 0; k < sql::kStockBatchSize; ++k) {
      // The last batch repeats its last key to keep the one prepared text.
      const StockKey& key = keys[std::min(first + k, keys.size() - 1)];
      params.emplace_back(std::string(key.product));
      params.emplace_back(std::string(key.size));
      params.emplace_back(key.colour);
    }
    store.SetParams(std::move(params));
    seen.assign(sql::kStockBatchSize, false);
    for (store.Open(); !store.Eof(); store.Next()) {
      const auto k = static_cast<std::size_t>(store.FieldByName("k").AsInteger());
      // Drops the later rows of a key and the repeated keys that fill the last batch. With 6 keys
      // and batches of 4, the second batch starts at 4: its places 2 and 3 would write to results
      // 6 and 7, past the end.
      if (k >= seen.size() || seen[k] || first + k >= keys.size()) continue;
      seen[k] = true;
      result[first + k] = store.FieldByName("quant").AsFloat();
    }
    store.Close();
  }
  return result;
}

// An early pass can run before the keys are known: `keys(false)` may give null, and the pass is
// then judged without their number. `keys(true)` is the final answer, and null there ends the
// read. An empty result for a stop or for null keys leaves `used` untouched.
std::vector<double> ReadStock(db::Query& store, bool firebird, const StockKeys& keys,
                              const std::atomic<bool>* stop, StockMethod* used,
                              const StockCatalogue* catalogue) {
  // What the pass or the count of the table raise is not reported: the
  // lookups then run and report what the store has to say, as they always
  // did.
  std::optional<StockTable> table;
  const auto pass = [&](const std::function<bool(std::size_t)>& go_on) {
    table.emplace();
    // A pass cut short is thrown away, so `table` holds a value after this only when the whole
    // table was read.
    if (!table->Read(store, go_on)) table.reset();
  };
  const auto unless_stopped = [&](std::size_t) { return !Stopped(stop); };
  bool decide_by_keys = false;
  try {
    const stock_policy::Start start =
        firebird ? stock_policy::OnCatalogue(
                       true, catalogue != nullptr ? *catalogue : ReadStockCatalogue(store))
                 : stock_policy::Start::Lookups;
    if (start == stock_policy::Start::Pass) {
      pass(unless_stopped);
    } else if (start == stock_policy::Start::CountRows) {
      const std::size_t rows = CountRowsUpTo(store, stock_policy::kPassRowsEarly);
      if (stock_policy::PassEarly(rows)) {
        // If the keys turn out too few to be worth the rest of the pass, it ends with
        // `decide_by_keys` still false, so the lookups follow without a second count.
        pass([&](std::size_t read) {
          if (Stopped(stop)) return false;
          const std::vector<StockKey>* known = keys(false);
          return stock_policy::KeepPassing(
              known ? std::optional<std::size_t>(known->size()) : std::nullopt, rows, read);
        });
      } else {
        decide_by_keys = true;
      }
    }
  } catch (const db::Error& e) {
    // The parameter `catalogue` does not hide the namespace here: before `::` only namespaces and
    // types are considered.
    if (!catalogue::PassMayFallBack(e)) throw;
    table.reset();
    decide_by_keys = false;
  } catch (const std::exception&) {
    table.reset();
    decide_by_keys = false;
  }
  // Outside the try blocks, so an error raised while the keys are worked out reaches the caller
  // instead of being taken for a failed pass.
  const std::vector<StockKey>* wanted = keys(true);
  if (wanted == nullptr || Stopped(stop)) return {};
  if (decide_by_keys) {
    // The limit depends on the number of keys, so this count had to wait for them. No limit means
    // going straight to the lookups.
    if (const auto limit = stock_policy::CountBeforeLookups(wanted->size())) {
      try {
        if (stock_policy::PassLate(CountRowsUpTo(store, *limit), *limit)) pass(unless_stopped);
      } catch (const db::Error& e) {
        if (!catalogue::PassMayFallBack(e)) throw;
        table.reset();
      } catch (const std::exception&) {
        table.reset();
      }
    }
  }
  // Asked again because a stop during the late pass also leaves `table` empty, and the lookups
  // would otherwise start.
  if (Stopped(stop)) return {};
  if (table) {
    if (used) *used = StockMethod::Pass;
    return table->Find(*wanted);
  }
  if (used) *used = StockMethod::Lookups;
  return LookUpStock(store, *wanted, stop);
}

}  // namespace replenishment
