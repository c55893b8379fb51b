// The choice between one pass over estoque_detalhado and batched lookups,
// from tables of the store's facts, without a database.
#include "replenishment/stock/stock_policy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using replenishment::StockCatalogue;
using replenishment::stock_policy::Start;
namespace policy = replenishment::stock_policy;

TEST(StockPolicy, HowTheReadStarts) {
  struct Case {
    bool firebird;
    StockCatalogue catalogue;
    Start start;
  };
  const Case cases[] = {
      {false, {true, true, true}, Start::Lookups},   // no catalogue to trust
      {false, {true, true, false}, Start::Lookups},
      {true, {false, false, false}, Start::Lookups},  // the table or a column missing
      {true, {true, false, false}, Start::Lookups},   // texts compared otherwise than bytes
      {true, {true, false, true}, Start::Lookups},
      {true, {true, true, false}, Start::Pass},       // no index serves a lookup
      {true, {true, true, true}, Start::CountRows},
  };
  for (const Case& c : cases) {
    const StockCatalogue& k = c.catalogue;
    SCOPED_TRACE(std::to_string(c.firebird) + std::to_string(k.columns_found) +
                 std::to_string(k.hash_compares_as_server) + std::to_string(k.lookup_index));
    EXPECT_EQ(policy::OnCatalogue(c.firebird, k), c.start);
  }
}

// The way a store with the index answers when the keys are there before
// the pass has read a row, composed from the policy's steps as the stock
// read takes them.
bool PassWins(std::size_t rows, std::size_t keys) {
  const std::size_t counted = std::min(rows, policy::kPassRowsEarly);
  if (policy::PassEarly(counted)) {
    for (std::size_t read = 0; read < rows; read += 1000) {
      if (!policy::KeepPassing(keys, rows, read)) return false;
    }
    return true;
  }
  const auto limit = policy::CountBeforeLookups(keys);
  return limit && policy::PassLate(std::min(rows, *limit), *limit);
}

TEST(StockPolicy, WithTheIndexThePassIsReadWhileItCostsLessThanTheLookups) {
  struct Case {
    std::size_t rows, keys;
    bool pass;
  };
  const Case cases[] = {
      {0, 0, true},
      {25000, 25000, true},
      {75000, 25000, true},    // as dear as the lookups: the pass holds
      {75001, 25000, false},
      {300000, 25000, false},  // given up at once
      {399999, 133333, true},
      {400000, 133333, false},  // too large to start early; the lookups cost less
      {400000, 133334, true},   // counted once the keys are known
      {600001, 200000, false},
      {599999, 200000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows, " + std::to_string(c.keys) + " keys");
    EXPECT_EQ(PassWins(c.rows, c.keys), c.pass);
  }
}

TEST(StockPolicy, AnEarlyPassGoesOnUntilTheKeysAreKnown) {
  EXPECT_TRUE(policy::KeepPassing(std::nullopt, 399999, 0));
  // Some rows read already count: only the rest is weighed.
  EXPECT_FALSE(policy::KeepPassing(1000, 10000, 6000));
  EXPECT_TRUE(policy::KeepPassing(1000, 10000, 7000));
  EXPECT_TRUE(policy::KeepPassing(0, 10000, 12000));
}

}  // namespace
