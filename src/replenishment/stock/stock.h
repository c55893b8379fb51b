// The stock per product, size and colour, read from estoque_detalhado (the
// head store's, and a branch's on its own connection) so that every key gets what its own lookup
//   select quant from estoque_detalhado where cod_prod = ? and tamanho = ? and cor = ?
// gives: the quant of the first row the server returns, 0 without a row.
//
// Two ways to get there:
//   Pass     one pass over the table into a hash keyed as the server compares
//            (exact letter case, blanks at the end not counted, cor as a
//            whole number), the first row of each key kept. It costs the size
//            of the table whatever indexes the store has, and it needs no key
//            to start, so it runs while the branch is still selling.
//   Lookups  the keys looked up in batches, one branch per key; cheap only
//            where an index serves the lookup.
//
// Example:
//   std::vector<double> StockOf(db::Query& store, const std::vector<replenishment::StockKey>& keys) {
//     return replenishment::ReadStock(store, true, [&](bool) { return &keys; });
//   }
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/value.h"
#include "replenishment/stock/stock_policy.h"
#include "replenishment/stock/text_keyed_map.h"

namespace db {
class Query;
}

namespace replenishment {

// A key's texts are views: whoever gives the keys keeps their texts (the
// sales rows of the run) while they are read.
struct StockKey {
  std::string_view product;  // bound as text, as the sales row gives it
  std::string_view size;
  std::int64_t colour = 0;
};

// Throws the server's error when the catalogue cannot be read.
StockCatalogue ReadStockCatalogue(db::Query& store);

enum class StockMethod { Pass, Lookups };

// The stock of each key, in the order of the keys, from a reading made
// elsewhere; throws what that reading raised.
using StockSource = std::function<std::vector<double>(const std::vector<StockKey>&)>;

// Gives the keys: with `wait`, once they are known, nullptr when they never
// come (the run is ending); without, at once, nullptr while not yet known.
using StockKeys = std::function<const std::vector<StockKey>*(bool wait)>;

// The stock of each key, in the order of the keys; empty when the keys never
// come or *stop became true. `firebird`: the store is a Firebird server,
// whose catalogue and comparison rules the pass relies on; any other store
// is looked up key by key in batches. Which way is stock_policy's choice. Errors are the lookup's, as when every
// key was looked up on its own: a failed pass is dropped and the lookups run
// instead. `used`, when given, tells which way answered; `catalogue`, when
// given, is the table's as the caller read it on that connection.
std::vector<double> ReadStock(db::Query& store, bool firebird, const StockKeys& keys,
                              const std::atomic<bool>* stop = nullptr, StockMethod* used = nullptr,
                              const StockCatalogue* catalogue = nullptr);

// The parts, for the measurements and the tests.

// The table read whole, first row per key.
class StockTable {
 public:
  // One pass over the table. `go_on`, when given, is asked every
  // kRowsBetweenQuestions rows, and before the first, with the number of
  // rows read so far; a no ends the pass, incomplete, and Read returns false.
  // Throws the server's error.
  bool Read(db::Query& store, const std::function<bool(std::size_t rows_read)>& go_on = {});
  static constexpr std::size_t kRowsBetweenQuestions = 1000;
  // The first row's quant of each key; 0 without a row or with an empty
  // quant.
  std::vector<double> Find(const std::vector<StockKey>& keys) const;
  std::size_t Size() const { return numbers_.Size() + others_.Size(); }

 private:
  // The first row's quant of each key: a number as read, or one read
  // otherwise, which becomes a number only for the keys looked for, as with
  // the lookups, so a row no key asks for can never stop the run.
  TextKeyedMap<double> numbers_;
  TextKeyedMap<std::uint32_t> others_;  // index into texts_
  std::vector<db::Value> texts_;
  std::string quant_name_ = "QUANT";
};

// The number of rows of the table, counting no further than `limit`; reads
// at most that many.
std::size_t CountRowsUpTo(db::Query& store, std::size_t limit);

// The keys in batches through one statement prepared once; stops early,
// incomplete, when *stop becomes true.
std::vector<double> LookUpStock(db::Query& store, const std::vector<StockKey>& keys,
                                const std::atomic<bool>* stop = nullptr);

}  // namespace replenishment
