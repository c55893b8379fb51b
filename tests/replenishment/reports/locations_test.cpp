// The short report's locations read in one pass over produtos or by the
// prepared lookup, against one lookup per code on the private Firebird
// server, on stores with and without an index on produtos (codigo).
#include "replenishment/reports/locations.h"

#include <gtest/gtest.h>

#include <memory>

#include "data_module/UDatabase.h"
#include "db_fixtures.h"
#include "literal_run.h"
#include "platform/env/settings.h"

namespace {

using replenishment::LocationMethod;

// Rows every store can hold, codigo unique.
std::vector<std::string> UniqueRows() {
  return {
      "insert into PRODUTOS (CODIGO, LOCALIZACAO) values ('P1', 'Corredor 1')",
      "insert into PRODUTOS (CODIGO, LOCALIZACAO) values ('Ab', 'minúsculo')",
      "insert into PRODUTOS (CODIGO, LOCALIZACAO) values ('AB', 'maiúsculo')",
      "insert into PRODUTOS (CODIGO, LOCALIZACAO) values ('TB  ', 'Box 3   ')",
      "insert into PRODUTOS (CODIGO, LOCALIZACAO) values (' LB', 'Frente')",
      "insert into PRODUTOS (CODIGO, LOCALIZACAO) values ('NL', NULL)",
      "insert into PRODUTOS (CODIGO, LOCALIZACAO) values ('VZ', '')",
      "insert into PRODUTOS (CODIGO, LOCALIZACAO) values ('ÇÃ', 'Acentos')",
      "insert into PRODUTOS (CODIGO, LOCALIZACAO) values ('1234567890123', 'Treze')",
      // Many more products than the report asks for.
      "execute block as declare i integer = 0; begin while (i < 300) do begin "
      "insert into PRODUTOS (CODIGO, LOCALIZACAO) values ('K' || :i, 'L' || :i); "
      "i = i + 1; end end",
  };
}

// Rows only a store without a unique key can hold: a second row of a code,
// one taken out, one whose place the server may reuse. The rows whose order
// the cases fix go in before anything is taken out: the server's garbage
// collector frees that place when it gets round to it, and a later row may
// take it or not.
std::vector<std::string> DuplicateRows() {
  return {
      "insert into PRODUTOS (CODIGO, LOCALIZACAO) values ('D1', 'primeira')",
      "insert into PRODUTOS (CODIGO, LOCALIZACAO) values ('D1', 'segunda')",
      "insert into PRODUTOS (CODIGO, LOCALIZACAO) values ('TC', 'sem brancos')",
      "insert into PRODUTOS (CODIGO, LOCALIZACAO) values ('TC ', 'com brancos')",
      "insert into PRODUTOS (CODIGO, LOCALIZACAO) values ('D2', 'saiu')",
      "insert into PRODUTOS (CODIGO, LOCALIZACAO) values ('D2', 'ficou')",
      "delete from PRODUTOS where CODIGO = 'D2' and LOCALIZACAO = 'saiu'",
      "insert into PRODUTOS (CODIGO, LOCALIZACAO) values ('D2', 'entrou')",
      "insert into PRODUTOS (CODIGO, LOCALIZACAO) values (NULL, 'sem código')",
  };
}

struct Expected {
  const char* code;
  const char* location;  // as the lookup reads it; cds4 drops the blanks
  bool duplicates_only = false;
};

const Expected kCases[] = {
    {"P1", "Corredor 1"},
    {"Ab", "minúsculo"},  // letter case counts
    {"AB", "maiúsculo"},
    {"ab", ""},           // no such product
    {"TB", "Box 3"},      // blanks at the end of the code do not count
    {"TB   ", "Box 3"},
    {"LB", ""},           // blanks in front do
    {" LB", "Frente"},
    {"NL", ""},           // an empty location, NULL or ''
    {"VZ", ""},
    {"ÇÃ", "Acentos"},
    {"çã", ""},
    {"1234567890123", "Treze"},
    {"", ""},
    {"P1", "Corredor 1"},    // asked twice
    {"K7", "L7"},
    {"D1", "primeira", true},  // the first row in the server's order
    {"TC", "sem brancos", true},
    {"TC  ", "sem brancos", true},
};

class Locations : public ::testing::Test {
 protected:
  void UseStore(const std::string& name, std::vector<std::string> statements) {
    dados_.reset();
    store_ = testsupport::CreateDatabase(name, statements);
    env::SetCurrentSettings(testsupport::AliasSettings(store_.connection));
    dados_ = std::make_unique<shell::TDados>();
    dados_->Database1.Open();
  }
  db::Query& Store() { return dados_->QUECON5; }

  testsupport::TestDatabase store_;
  std::unique_ptr<shell::TDados> dados_;
};

std::vector<std::string> Recreated(const std::string& columns, std::vector<std::string> more = {}) {
  std::vector<std::string> s{"drop table PRODUTOS", "create table PRODUTOS (" + columns + ")"};
  s.insert(s.end(), more.begin(), more.end());
  return s;
}

TEST_F(Locations, EveryWayGivesWhatOneLookupPerCodeGives) {
  const std::string plain = "CODIGO VARCHAR(13), NOME VARCHAR(40), LOCALIZACAO VARCHAR(40)";
  struct Variant {
    const char* name;
    std::vector<std::string> schema;
    bool duplicates;
    bool index;
  };
  const Variant stores[] = {
      {"locations_primary_key", {}, false, true},
      {"locations_no_index", Recreated(plain), true, false},
      {"locations_index_not_unique",
       Recreated(plain, {"create index IX_PROD_COD on PRODUTOS (CODIGO)"}), true, true},
      {"locations_inactive_index",
       Recreated(plain, {"create index IX_PROD_COD on PRODUTOS (CODIGO)",
                         "alter index IX_PROD_COD inactive"}),
       true, false},
      {"locations_fixed_width",
       Recreated("CODIGO CHAR(13), NOME CHAR(40), LOCALIZACAO CHAR(40)"), true, false},
  };
  std::vector<std::string> codes;
  for (const Expected& c : kCases) codes.emplace_back(c.code);
  // Whichever row the server put first: only the lookups can tell.
  codes.emplace_back("D2");
  for (int i = 0; i < 300; i += 3) codes.push_back("K" + std::to_string(i));

  for (const Variant& v : stores) {
    SCOPED_TRACE(v.name);
    std::vector<std::string> statements = v.schema;
    for (auto rows : {UniqueRows(), v.duplicates ? DuplicateRows() : std::vector<std::string>{}})
      statements.insert(statements.end(), rows.begin(), rows.end());
    UseStore(v.name, statements);

    const replenishment::LocationCatalogue catalogue = replenishment::ReadLocationCatalogue(Store());
    EXPECT_TRUE(catalogue.columns_found);
    EXPECT_TRUE(catalogue.hash_compares_as_server);
    EXPECT_EQ(catalogue.lookup_index, v.index);
    EXPECT_EQ(catalogue.code_length, 13u);

    std::vector<std::string> reference = literal::LookUpLocationsPerCode(Store(), codes);
    // A fixed-width location reads with its padding, which cds4 drops.
    for (std::string& r : reference) r.erase(r.find_last_not_of(' ') + 1);
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
      if (kCases[i].duplicates_only && !v.duplicates) continue;
      EXPECT_EQ(reference[i], kCases[i].location) << "'" << kCases[i].code << "'";
    }

    auto trimmed = [](std::vector<std::string> got) {
      for (std::string& r : got) r.erase(r.find_last_not_of(' ') + 1);
      return got;
    };
    replenishment::LocationTable table;
    table.Read(Store(), codes);
    EXPECT_EQ(trimmed(table.Find(codes)), reference);
    EXPECT_EQ(trimmed(replenishment::LookUpLocations(Store(), codes)), reference);

    LocationMethod used = LocationMethod::Lookups;
    EXPECT_EQ(trimmed(replenishment::ReadLocations(Store(), true, codes, &used)), reference);
    // A small table is read in a pass with or without the index.
    EXPECT_EQ(used, LocationMethod::Pass);
    // A store that is not Firebird is looked up code by code.
    EXPECT_EQ(trimmed(replenishment::ReadLocations(Store(), false, codes, &used)), reference);
    EXPECT_EQ(used, LocationMethod::Lookups);

    // A code longer than the column is refused by the lookup; it is left
    // to it, so the report ends with the server's error as it always did.
    std::vector<std::string> with_long = codes;
    with_long.insert(with_long.begin() + 3, "12345678901234");
    std::string error;
    try {
      literal::LookUpLocationsPerCode(Store(), with_long);
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_NE(error, "");
    try {
      replenishment::ReadLocations(Store(), true, with_long, &used);
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), error);
    }
    EXPECT_EQ(used, LocationMethod::Lookups);
  }
}

TEST_F(Locations, AnIndexedTableLargerThanTheLookupsCostIsLookedUp) {
  UseStore("locations_large", UniqueRows());
  const std::vector<std::string> codes{"P1", "K3"};
  LocationMethod used = LocationMethod::Pass;
  EXPECT_EQ(replenishment::ReadLocations(Store(), true, codes, &used),
            (std::vector<std::string>{"Corredor 1", "L3"}));
  EXPECT_EQ(used, LocationMethod::Lookups);
}

TEST_F(Locations, ACodeCaseInsensitiveCollationIsLeftToTheLookups) {
  UseStore("locations_ci",
           Recreated("CODIGO VARCHAR(13) CHARACTER SET WIN1252 COLLATE WIN_PTBR, "
                     "NOME VARCHAR(40), LOCALIZACAO VARCHAR(40)",
                     {"insert into PRODUTOS (CODIGO, LOCALIZACAO) values ('Ab', 'um')"}));
  EXPECT_FALSE(replenishment::ReadLocationCatalogue(Store()).hash_compares_as_server);
  LocationMethod used = LocationMethod::Pass;
  const std::vector<std::string> codes{"AB"};
  EXPECT_EQ(replenishment::ReadLocations(Store(), true, codes, &used),
            literal::LookUpLocationsPerCode(Store(), codes));
  EXPECT_EQ(used, LocationMethod::Lookups);
}

}  // namespace
