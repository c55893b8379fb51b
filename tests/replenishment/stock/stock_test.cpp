// The head store's stock read in one pass or in batched lookups, against one
// lookup per key on the private Firebird server, on stores with and without
// the index on estoque_detalhado.
#include "replenishment/stock/stock.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "data_module/UDatabase.h"
#include "db_fixtures.h"
#include "literal_run.h"
#include "platform/env/settings.h"

namespace {

using replenishment::StockKey;
using replenishment::StockMethod;

// Rows whose first row per key, letter case, blanks and empty quantities
// matter, and 300 generated keys (some without a row, some with two rows)
// that cross the lookup batches.
std::vector<std::string> StockRows() {
  return {
      "insert into ESTOQUE_DETALHADO values ('D1', 'M', 1, 5)",
      "insert into ESTOQUE_DETALHADO values ('D1', 'M', 1, 7)",
      "insert into ESTOQUE_DETALHADO values ('Ab', 'm', 1, 4)",
      "insert into ESTOQUE_DETALHADO values ('AB', 'M', 1, 6)",
      "insert into ESTOQUE_DETALHADO values ('TB  ', 'G ', 1, 8)",
      "insert into ESTOQUE_DETALHADO values ('TC', 'G', 1, 1)",
      "insert into ESTOQUE_DETALHADO values ('TC ', 'G', 1, 2)",
      "insert into ESTOQUE_DETALHADO values (' LB', 'G', 1, 12)",
      "insert into ESTOQUE_DETALHADO values ('NG', 'U', 1, -4)",
      "insert into ESTOQUE_DETALHADO values ('NL', 'U', 1, NULL)",
      "insert into ESTOQUE_DETALHADO values ('NL', 'U', 1, 9)",
      "insert into ESTOQUE_DETALHADO values ('FR', 'U', 1, 2.5)",
      "insert into ESTOQUE_DETALHADO values ('CR', 'U', 2, 3)",
      "insert into ESTOQUE_DETALHADO values ('ÇÃ', 'Ú', 1, 11)",
      "execute block as declare i integer = 0; begin while (i < 300) do begin "
      "if (mod(i, 7) <> 0) then insert into ESTOQUE_DETALHADO values "
      "('K' || :i, 'U', 1, mod(:i, 9) - 2); "
      "if (mod(i, 5) = 0) then insert into ESTOQUE_DETALHADO values ('K' || :i, 'U', 1, 77); "
      "i = i + 1; end end",
      // A row taken out and another put where the server may reuse its place;
      // last, since the garbage collector frees that place when it gets round
      // to it, and any later row might take it and come first of its key.
      "insert into ESTOQUE_DETALHADO values ('D2', 'M', 1, 1)",
      "insert into ESTOQUE_DETALHADO values ('D2', 'M', 1, 2)",
      "delete from ESTOQUE_DETALHADO where cod_prod = 'D2' and quant = 1",
      "insert into ESTOQUE_DETALHADO values ('D2', 'M', 1, 3)",
  };
}

struct Expected {
  StockKey key;
  double stock;
};

// What one lookup per key gives, written out for the cases that need no
// server to be worked out.
const Expected kCases[] = {
    {{"D1", "M", 1}, 5},     // the first of two rows
    {{"Ab", "m", 1}, 4},     // letter case counts ...
    {{"AB", "M", 1}, 6},     // ... in the product and in the size
    {{"ab", "M", 1}, 0},     // no such product
    {{"AB", "m", 1}, 0},     // no such size
    {{"TB", "G", 1}, 8},     // blanks at the end do not count ...
    {{"TB ", "G  ", 1}, 8},  // ... on either side
    {{"TC", "G", 1}, 1},     // 'TC' and 'TC ' are one key: its first row ...
    {{"TC   ", "G", 1}, 1},  // ... however it is asked for
    {{"LB", "G", 1}, 0},     // blanks in front do count ...
    {{" LB", "G", 1}, 12},   // ... and find their own row
    {{"NG", "U", 1}, -4},    // a negative stock as it is
    {{"NL", "U", 1}, 0},     // the first row's quant is empty
    {{"FR", "U", 1}, 2.5},   // a fraction
    {{"CR", "U", 2}, 3},     // the colour as a whole number ...
    {{"CR", "U", 20}, 0},    // ... not another colour
    {{"CR", "U", -2}, 0},    // ... nor its negative
    {{"ÇÃ", "Ú", 1}, 11},    // accented letters ...
    {{"çã", "ú", 1}, 0},     // ... in their own case
    {{"NONE", "U", 1}, 0},   // no row
    {{"D1", "M", 1}, 5},     // a key asked for twice
    {{"K14", "U", 1}, 0},    // generated: no row
    {{"K10", "U", 1}, -1},   // generated: first of two rows
    {{"K296", "U", 1}, 6},   // generated: one row
};

// Keys view their texts: generated codes are kept here for the test's run.
std::string_view Kept(std::string text) {
  static std::deque<std::string> kept;
  return kept.emplace_back(std::move(text));
}

std::vector<StockKey> AllKeys() {
  std::vector<StockKey> keys;
  for (const Expected& c : kCases) keys.push_back(c.key);
  keys.push_back({"D2", "M", 1});
  for (int i = 0; i < 300; ++i) keys.push_back({Kept("K" + std::to_string(i)), "U", 1});
  return keys;
}

class Stock : public ::testing::Test {
 protected:
  // A store with the schema's tables and the statements `first`, then
  // `then`; the data module's store connection points at it.
  void UseStore(const std::string& name, const std::vector<std::string>& first,
                const std::vector<std::string>& then = {}) {
    dados_.reset();  // the connection to the last store goes first
    std::vector<std::string> statements = first;
    statements.insert(statements.end(), then.begin(), then.end());
    store_ = testsupport::CreateDatabase(name, statements);
    env::Settings settings = testsupport::AliasSettings(store_.connection);
    env::SetCurrentSettings(settings);
    dados_ = std::make_unique<shell::TDados>();
    dados_->Database1.Open();
  }

  db::Query& Store() { return dados_->QUECON2; }

  testsupport::TestDatabase store_;
  std::unique_ptr<shell::TDados> dados_;
};

TEST_F(Stock, EveryWayGivesWhatOneLookupPerKeyGives) {
  const std::vector<StockKey> keys = AllKeys();
  struct Variant {
    const char* name;
    std::vector<std::string> before_rows;
  };
  const Variant stores[] = {
      {"stock_with_index", {}},
      {"stock_without_index", {"drop index IX_ESTOQUE_DETALHADO"}},
      {"stock_fixed_width",
       {"drop table ESTOQUE_DETALHADO",
        "create table ESTOQUE_DETALHADO (COD_PROD CHAR(13), TAMANHO CHAR(10), COR SMALLINT, "
        "QUANT DOUBLE PRECISION)"}},
  };
  for (const Variant& v : stores) {
    SCOPED_TRACE(v.name);
    UseStore(v.name, v.before_rows, StockRows());
    const std::vector<double> reference = literal::LookUpStockPerKey(Store(), keys);
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
      EXPECT_EQ(reference[i], kCases[i].stock)
          << kCases[i].key.product << "/" << kCases[i].key.size << "/" << kCases[i].key.colour;
    }

    replenishment::StockTable table;
    table.Read(Store());
    EXPECT_EQ(table.Find(keys), reference);
    EXPECT_EQ(replenishment::LookUpStock(Store(), keys), reference);

    StockMethod used = StockMethod::Lookups;
    EXPECT_EQ(replenishment::ReadStock(
                  Store(), true, [&](bool) { return &keys; }, nullptr, &used),
              reference);
    // A small table is read in a pass with or without the index.
    EXPECT_EQ(used, StockMethod::Pass);
    // A store that is not Firebird is looked up key by key.
    EXPECT_EQ(replenishment::ReadStock(
                  Store(), false, [&](bool) { return &keys; }, nullptr, &used),
              reference);
    EXPECT_EQ(used, StockMethod::Lookups);
  }
}

TEST_F(Stock, TheCatalogueSaysWhetherAHashComparesAsTheServerAndAnIndexServes) {
  const std::string recreate = "drop table ESTOQUE_DETALHADO";
  auto with_table = [&](const std::string& columns) {
    return std::vector<std::string>{recreate, "create table ESTOQUE_DETALHADO (" + columns + ")"};
  };
  struct Case {
    const char* name;
    std::vector<std::string> changes;
    bool found, hash, index;
  };
  const Case cases[] = {
      {"the schema's", {}, true, true, true},
      {"no index", {"drop index IX_ESTOQUE_DETALHADO"}, true, true, false},
      {"inactive index", {"alter index IX_ESTOQUE_DETALHADO inactive"}, true, true, false},
      {"index on the size alone",
       {"drop index IX_ESTOQUE_DETALHADO", "create index IX_T on ESTOQUE_DETALHADO (TAMANHO)"},
       true,
       true,
       false},
      {"index on colour, then product",
       {"drop index IX_ESTOQUE_DETALHADO",
        "create index IX_CP on ESTOQUE_DETALHADO (COR, COD_PROD)"},
       true,
       true,
       true},
      {"index with another column before the product",
       {"drop index IX_ESTOQUE_DETALHADO",
        "create index IX_TQP on ESTOQUE_DETALHADO (TAMANHO, QUANT, COD_PROD)"},
       true,
       true,
       false},
      {"descending index on the product",
       {"drop index IX_ESTOQUE_DETALHADO",
        "create descending index IX_PD on ESTOQUE_DETALHADO (COD_PROD)"},
       true,
       true,
       true},
      {"primary key",
       with_table("COD_PROD VARCHAR(13) NOT NULL, TAMANHO VARCHAR(10) NOT NULL, COR INTEGER NOT "
                  "NULL, QUANT NUMERIC(15,3), PRIMARY KEY (COD_PROD, TAMANHO, COR)"),
       true, true, true},
      {"fixed-width texts and a small colour",
       with_table("COD_PROD CHAR(13), TAMANHO CHAR(10), COR SMALLINT, QUANT DOUBLE PRECISION"),
       true, true, false},
      {"product ignoring case and accents",
       with_table("COD_PROD VARCHAR(13) COLLATE WIN_PTBR, TAMANHO VARCHAR(10), COR INTEGER, "
                  "QUANT NUMERIC(15,3)"),
       true, false, false},
      {"size in bytes",
       with_table("COD_PROD VARCHAR(13), TAMANHO VARCHAR(10) CHARACTER SET OCTETS, COR INTEGER, "
                  "QUANT NUMERIC(15,3)"),
       true, false, false},
      {"colour with decimals",
       with_table("COD_PROD VARCHAR(13), TAMANHO VARCHAR(10), COR NUMERIC(9,2), QUANT INTEGER"),
       true, false, false},
      {"colour as text",
       with_table("COD_PROD VARCHAR(13), TAMANHO VARCHAR(10), COR VARCHAR(5), QUANT INTEGER"), true,
       false, false},
      {"no quantity", {"alter table ESTOQUE_DETALHADO drop QUANT"}, false, false, false},
      {"no table", {recreate}, false, false, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseStore("stock_catalogue_" + std::to_string(n++), {}, c.changes);
    const replenishment::StockCatalogue catalogue = replenishment::ReadStockCatalogue(Store());
    EXPECT_EQ(catalogue.columns_found, c.found);
    if (c.found) {
      EXPECT_EQ(catalogue.hash_compares_as_server, c.hash);
      EXPECT_EQ(catalogue.lookup_index, c.index);
    }
  }
}

TEST_F(Stock, WhereAHashWouldCompareOtherwiseTheServerLooksUp) {
  // The product ignores letter case and accents here: 'ab' finds 'Ab'.
  UseStore("stock_ci", StockRows(),
           {"drop table ESTOQUE_DETALHADO",
            "create table ESTOQUE_DETALHADO (COD_PROD VARCHAR(13) COLLATE WIN_PTBR, TAMANHO "
            "VARCHAR(10), COR INTEGER, QUANT NUMERIC(15,3))",
            "insert into ESTOQUE_DETALHADO values ('Ab', 'M', 1, 4)",
            "insert into ESTOQUE_DETALHADO values ('ÇÃ', 'U', 1, 11)"});
  const std::vector<StockKey> keys = {{"ab", "M", 1}, {"AB", "M", 1}, {"ca", "U", 1}};
  const std::vector<double> reference = literal::LookUpStockPerKey(Store(), keys);
  EXPECT_EQ(reference, (std::vector<double>{4, 4, 11}));
  StockMethod used = StockMethod::Pass;
  EXPECT_EQ(replenishment::ReadStock(
                Store(), true, [&](bool) { return &keys; }, nullptr, &used),
            reference);
  EXPECT_EQ(used, StockMethod::Lookups);
}

TEST_F(Stock, ALargeIndexedTableIsLookedUpForFewKeys) {
  // Far more rows than the keys' lookups cost.
  constexpr std::size_t kBig = 50000;
  const std::string rows = std::to_string(kBig + 100);
  const std::vector<std::string> big = {
      "execute block as declare i integer = 0; begin while (i < " + rows +
          ") do begin insert into ESTOQUE_DETALHADO values ('B' || :i, 'U', 1, mod(:i, 11)); "
          "i = i + 1; end end",
      "insert into ESTOQUE_DETALHADO values ('B7', 'U', 1, 99)"};
  const std::vector<StockKey> keys = {{"B7", "U", 1}, {"B50000", "U", 1}, {"B", "U", 1}};
  struct Case {
    const char* name;
    std::vector<std::string> changes;
    StockMethod expected;
  };
  const Case cases[] = {
      {"stock_big_index", {}, StockMethod::Lookups},
      {"stock_big_no_index", {"drop index IX_ESTOQUE_DETALHADO"}, StockMethod::Pass}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseStore(c.name, big, c.changes);
    EXPECT_EQ(replenishment::CountRowsUpTo(Store(), kBig), kBig);
    EXPECT_EQ(replenishment::CountRowsUpTo(Store(), kBig + 1000), kBig + 101);
    const std::vector<double> reference = literal::LookUpStockPerKey(Store(), keys);
    EXPECT_EQ(reference, (std::vector<double>{7, 50000 % 11, 0}));
    StockMethod used{};
    EXPECT_EQ(replenishment::ReadStock(
                  Store(), true, [&](bool) { return &keys; }, nullptr, &used),
              reference);
    EXPECT_EQ(used, c.expected);
  }
}

TEST_F(Stock, AnIndexedPassGivesWayToKnownKeysWhoseLookupsCostLess) {
  // 5,000 rows: a pass while the keys are not known; once they are, it goes
  // on only while their lookups would cost more than the rows left.
  const std::vector<std::string> rows = {
      "execute block as declare i integer = 0; begin while (i < 5000) do begin "
      "insert into ESTOQUE_DETALHADO values ('M' || :i, 'U', 1, mod(:i, 13)); "
      "i = i + 1; end end"};
  std::vector<StockKey> many;
  for (int i = 0; i < 2000; ++i) many.push_back({Kept("M" + std::to_string(i * 3)), "U", 1});
  const std::vector<StockKey> few = {{"M12", "U", 1}, {"M4999", "U", 1}, {"M5000", "U", 1}};
  struct Case {
    const char* name;
    std::vector<std::string> changes;
    const std::vector<StockKey>* keys;
    StockMethod expected;
  };
  const Case cases[] = {
      {"index, few keys", {}, &few, StockMethod::Lookups},
      {"index, many keys", {}, &many, StockMethod::Pass},
      {"no index, few keys", {"drop index IX_ESTOQUE_DETALHADO"}, &few, StockMethod::Pass},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseStore("stock_give_way_" + std::to_string(n++), rows, c.changes);
    const std::vector<double> reference = literal::LookUpStockPerKey(Store(), *c.keys);
    StockMethod used{};
    EXPECT_EQ(replenishment::ReadStock(
                  Store(), true, [&](bool) { return c.keys; }, nullptr, &used),
              reference);
    EXPECT_EQ(used, c.expected);
  }
  EXPECT_EQ(literal::LookUpStockPerKey(Store(), few), (std::vector<double>{12, 7, 0}));
}

TEST_F(Stock, WithoutTheTableTheLookupReportsIt) {
  UseStore("stock_no_table", {}, {"drop table ESTOQUE_DETALHADO"});
  const std::vector<StockKey> keys = {{"P1", "M", 1}};
  std::string expected;
  try {
    replenishment::LookUpStock(Store(), keys);
  } catch (const std::runtime_error& e) {
    expected = e.what();
  }
  ASSERT_NE(expected.find("ESTOQUE_DETALHADO"), std::string::npos) << expected;
  try {
    replenishment::ReadStock(Store(), true, [&](bool) { return &keys; });
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(e.what(), expected);
  }
  // Without keys nothing is looked up, as without rows to look up for.
  const std::vector<StockKey> none;
  EXPECT_TRUE(replenishment::ReadStock(Store(), true, [&](bool) { return &none; }).empty());
  // Keys that never come end the read without a statement.
  EXPECT_TRUE(replenishment::ReadStock(Store(), true, [](bool) { return nullptr; }).empty());
}

}  // namespace
