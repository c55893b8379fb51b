/*
 * Stateless comparisons: the catalogue picks the start, then row and key counts decide between
 * pass and lookups.
 */
#include "replenishment/stock/stock_policy.h"

#include <algorithm>

namespace replenishment::stock_policy {

Start OnCatalogue(bool firebird, const StockCatalogue& catalogue) {
  if (!firebird || !catalogue.columns_found || !catalogue.hash_compares_as_server)
    return Start::Lookups;
  return catalogue.lookup_index ? Start::CountRows : Start::Pass;
}

bool PassEarly(std::size_t counted) { return counted < kPassRowsEarly; }

bool KeepPassing(std::optional<std::size_t> keys, std::size_t rows, std::size_t read) {
  // The min stops the unsigned difference wrapping when more rows are read than counted.
  return !keys || *keys * kRowsPerLookup >= rows - std::min(read, rows);
}

std::optional<std::size_t> CountBeforeLookups(std::size_t keys) {
  const std::size_t limit = keys * kRowsPerLookup;
  // 133,333 keys give 399,999, so none; 133,334 give 400,002, which is returned.
  if (limit <= kPassRowsEarly) return std::nullopt;
  return limit;
}

bool PassLate(std::size_t counted, std::size_t limit) { return counted < limit; }

}  // namespace replenishment::stock_policy
