// "Processar" with both servers behind the test relay, as across a city's
// network: the grid is the same, row for row and in its order, as on
// loopback, whether the link delays and caps (compressed or not) or
// trickles its bytes one by one; a link that drops mid-run ends the run with a message and an
// empty grid, on either connection.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data_module/UDatabase.h"
#include "db_fixtures.h"
#include "directory/uquorin_param.h"
#include "platform/db/firebird.h"
#include "platform/env/settings.h"
#include "platform/memtable/memtable.h"
#include "platform/ui/dialogs.h"
#include "relay.h"
#include "replenishment/run/computation.h"
#include "replenishment/rules/tables.h"
#include "replenishment/sql/statements.h"
#include "literal_run.h"
#include "replenishment_fixtures.h"

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;

// Every field of every grid row, in the grid's order.
std::vector<std::string> Grid(memtable::Table& grid) {
  std::vector<std::string> rows;
  if (!grid.Active()) return rows;
  for (grid.First(); !grid.Eof(); grid.Next()) {
    std::string row;
    for (const auto& field : grid.FieldDefs()) row += grid.AsString(field.name) + "|";
    rows.push_back(row);
  }
  return rows;
}

struct Outcome {
  std::vector<std::string> grid;
  std::string told;  // messages shown, or the error thrown
  bool computed = false;
};

// One run with the store's and the branch's connections through a relay of
// each with these options (none: straight to the server).
Outcome RunThrough(const testsupport::TestDatabase& store, const testsupport::TestDatabase& branch,
                   std::optional<test_relay::Options> store_link,
                   std::optional<test_relay::Options> branch_link, bool compressed = false,
                   bool literal = false, test_relay::Counters* branch_counted = nullptr) {
  std::optional<test_relay::Relay> store_relay, branch_relay;
  if (store_link) store_relay.emplace("127.0.0.1", testsupport::FirebirdPort(), *store_link);
  if (branch_link) branch_relay.emplace("127.0.0.1", testsupport::FirebirdPort(), *branch_link);
  const int store_port = store_relay ? store_relay->Port() : testsupport::FirebirdPort();
  const int branch_port = branch_relay ? branch_relay->Port() : testsupport::FirebirdPort();
  env::Settings settings = testsupport::RunSettings("127.0.0.1/" + std::to_string(store_port) +
                                                    ":" + store.path.string());
  settings.Set("database", "statement_timeout", "5");
  if (compressed) settings.Set("database", "wire_compression", "true");
  env::SetCurrentSettings(settings);
  auto dados = std::make_unique<shell::TDados>();
  memtable::Table cds1("cds1", directory::BranchListFields());
  memtable::Table cds3("cds3", replenishment::GridFields());
  cds1.CreateDataSet();
  fixtures::AddBranch(cds1, 3, "Filial Centro", "127.0.0.1", std::to_string(branch_port),
                      branch.path.string());
  ui::RecordingDialogs dialogs;
  replenishment::GridSummary summary;
  replenishment::ProcessContext context{cds1, cds3, *dados, dialogs,
                                        testsupport::FreshTestFolder()};
  Outcome out;
  try {
    out.computed = (literal ? literal::Processar(fixtures::March(true), context, summary)
                            : replenishment::Processar(fixtures::March(true), context, summary)) ==
                   replenishment::ProcessOutcome::Computed;
  } catch (const std::exception& e) {
    out.told = e.what();
  }
  for (const std::string& text : dialogs.Texts()) out.told += text;
  out.grid = Grid(cds3);
  EXPECT_FALSE(dados->IBDatabase1.Connected());
  if (branch_counted && branch_relay) *branch_counted = branch_relay->Count();
  return out;
}

class Remote : public testing::Test {
 protected:
  void SetUp() override {
    store_ = testsupport::CreateDatabase("remote_store", fixtures::StoreData());
    branch_ = testsupport::CreateDatabase("remote_branch", fixtures::BranchData());
  }
  testsupport::TestDatabase store_, branch_;
};

TEST_F(Remote, TheGridIsTheSameRowForRowThroughAnyLink) {
  const Outcome direct = RunThrough(store_, branch_, std::nullopt, std::nullopt);
  ASSERT_TRUE(direct.computed) << direct.told;
  ASSERT_FALSE(direct.grid.empty());
  test_relay::Options delayed;
  delayed.delay = 10ms;
  delayed.bandwidth = 1'250'000;
  test_relay::Options trickled;  // every reply a byte at a time
  trickled.fault = test_relay::Fault::kTrickle;
  trickled.trickle_gap = 0ms;
  struct Case {
    const char* name;
    test_relay::Options link;
    bool compressed;
  };
  // Trickled, compression is only offered (the default): the attaches that
  // Firebird 3.0.11's client drops compressed are made again without it.
  for (const Case& c : {Case{"delayed and capped", delayed, false},
                        Case{"delayed, capped and compressed", delayed, true},
                        Case{"trickled", trickled, false}}) {
    SCOPED_TRACE(c.name);
    const Outcome through = RunThrough(store_, branch_, c.link, c.link, c.compressed);
    EXPECT_TRUE(through.computed) << through.told;
    EXPECT_EQ(through.grid, direct.grid);
  }
}

// A branch of a few hundred products, read in parts by product code on
// attachments of their own: products whose codes differ only in letter case
// (their returns are one key, the first row of which counts), several sizes
// and colours, returns of some, the branch's stock of some.
// The notes' numbers decide whether the boundaries come from a sample of
// the period's lines (a number the sample takes) or from the catalogue.
std::vector<std::string> ManyProductsBranch(int first_note, int second_note) {
  const std::string first = std::to_string(first_note), second = std::to_string(second_note);
  return {
      "insert into AGENTE (CNPJ, NUM_EMPR) values ('11.111.111/0001-11', 1)",
      "insert into CORES values (3, 'AZ', 'Azul')",
      "insert into CORES values (5, 'VM', 'Vermelho')",
      "insert into NOTA_PUBL (NUMERO, TIPO, DATA, CANC) values (" + first + ", 'NF', '03/04/2024', 'N')",
      "insert into NOTA_PUBL (NUMERO, TIPO, DATA, CANC) values (" + second + ", 'NF', '03/09/2024', 'N')",
      "insert into DEVOLUCAO (NUMERO, DATA, CANC) values (1, '03/10/2024', 'N')",
      "execute block as declare i integer = 0; declare j integer; declare c varchar(13); begin "
      "while (i < 300) do begin j = i - 1; "
      "c = case mod(i, 3) when 0 then 'P' || :i when 1 then 'p' || :j else 'Q' || :i end; "
      "insert into PRODUTOS (CODIGO, NOME) values (:c, 'Produto ' || :i); "
      "insert into ITENS_SAIDA_COR values (" + first + ", 'NF', :c, 'M', 3, mod(:i, 7) + 1); "
      "if (mod(i, 2) = 0) then insert into ITENS_SAIDA_COR values (" + second + ", 'NF', :c, 'G', 5, 2); "
      "if (mod(i, 4) < 2) then insert into ITENS_DEV_COR values (1, :c, 'm', 3, mod(:i, 3)); "
      "if (mod(i, 5) = 0) then insert into ESTOQUE_DETALHADO values (:c, 'M', 3, :i); "
      "i = i + 1; end end",
  };
}

TEST_F(Remote, ABranchReadInPartsGivesTheGridOfTheWholeStatementsRowForRow) {
  // Boundaries from the sampled lines (notes 31 and 62 are in the sample)
  // and from the catalogue (notes 1 and 2: no line sampled).
  for (const auto& [first_note, second_note] : {std::pair{31, 62}, std::pair{1, 2}}) {
    SCOPED_TRACE("notes " + std::to_string(first_note) + " and " + std::to_string(second_note));
    const auto branch = testsupport::CreateDatabase(
        "remote_parts_" + std::to_string(first_note), ManyProductsBranch(first_note, second_note));
    const Outcome whole =
        RunThrough(store_, branch, std::nullopt, std::nullopt, false, /*literal=*/true);
    ASSERT_TRUE(whole.computed) << whole.told;
    ASSERT_EQ(whole.grid.size(), 450u);
    // 20 ms a round trip: a distant link, read in parts.
    test_relay::Options delayed;
    delayed.delay = 10ms;
    test_relay::Counters counted;
    for (const bool through_relay : {false, true}) {
      SCOPED_TRACE(through_relay ? "through the relay" : "straight");
      const Outcome parts =
          RunThrough(store_, branch, std::nullopt,
                     through_relay ? std::optional(delayed) : std::nullopt, false, false, &counted);
      EXPECT_TRUE(parts.computed) << parts.told;
      EXPECT_EQ(parts.grid, whole.grid);
    }
    // The run's own attachment and those of the parts beside it.
    EXPECT_GE(counted.connections, 4u);
  }
}

// A catalogue of 1,000 products of which the period sold the first 200, ten
// lines to each of 93 notes: the boundary of two parts is read from the
// lines of the notes the sample takes (0, 31, 62), so it falls among the
// sold products, where the catalogue's middle would leave one part empty.
TEST(PartBoundaries, FallAmongTheProductsThePeriodSold) {
  const auto branch = testsupport::CreateDatabase(
      "part_boundaries",
      {"execute block as declare i integer = 0; declare k integer; begin "
       "while (i < 1000) do begin "
       "insert into PRODUTOS (CODIGO, NOME) values ('P' || lpad(:i, 3, '0'), 'Produto'); "
       "i = i + 1; end "
       "i = 0; while (i < 93) do begin "
       "insert into NOTA_PUBL (NUMERO, TIPO, DATA, CANC) values (:i, 'NF', '03/05/2024', 'N'); "
       "k = 0; while (k < 10) do begin "
       "insert into ITENS_SAIDA_COR values (:i, 'NF', 'P' || lpad(mod(:i * 7 + :k * 20, 200), 3, '0'), "
       "'M', 3, 1); k = k + 1; end "
       "i = i + 1; end end"});
  db::FbDatabase base;
  base.SetDatabaseName(branch.connection);
  base.SetUserName(testsupport::FirebirdUser());
  base.SetPassword(testsupport::FirebirdPassword());
  base.Open();
  db::FbTransaction transaction(base);
  db::FbQuery q(base, transaction);
  auto codes = [&](const char* text, std::vector<db::Value> params) {
    std::vector<std::string> read;
    q.ClearSql();
    q.AddSql(text);
    q.SetParams(std::move(params));
    for (q.Open(); !q.Eof(); q.Next()) read.push_back(q.FieldAt(0).AsString());
    q.Close();
    return read;
  };
  const env::Date start{std::chrono::year{2024} / 3 / 1}, end{std::chrono::year{2024} / 3 / 31};
  const std::vector<std::string> sold = codes(
      replenishment::sql::kSoldProductBoundaries, {db::Value{std::int64_t{1}}, db::Value{start}, db::Value{end},
                                    db::Value{std::int64_t{2}}, db::Value{std::int64_t{2}}});
  ASSERT_EQ(sold.size(), 1u);
  EXPECT_GE(sold[0], "P060");
  EXPECT_LE(sold[0], "P140");
  EXPECT_EQ(codes(replenishment::sql::kProductBoundaries, {db::Value{std::int64_t{1}}, db::Value{std::int64_t{2}},
                                            db::Value{std::int64_t{2}}}),
            std::vector<std::string>{"P500"});
  // A period without a sampled note gives no boundary: the run then asks
  // the catalogue.
  const env::Date april{std::chrono::year{2024} / 4 / 1};
  EXPECT_TRUE(codes(replenishment::sql::kSoldProductBoundaries, {db::Value{std::int64_t{1}}, db::Value{april},
                                                  db::Value{april}, db::Value{std::int64_t{2}},
                                                  db::Value{std::int64_t{2}}})
                  .empty());
}

// Over a distant link the parts are under way on their attachments while the
// first asks the CNPJ: a branch whose CNPJ no store customer has is refused
// all the same, with nothing in the grid and every attachment closed.
TEST_F(Remote, ADistantBranchWithoutItsCustomerIsRefusedWhileItsPartsRun) {
  std::vector<std::string> data = ManyProductsBranch(31, 62);
  data.front() = "insert into AGENTE (CNPJ, NUM_EMPR) values ('33.333.333/0001-33', 1)";
  const auto branch = testsupport::CreateDatabase("remote_no_customer", data);
  test_relay::Options delayed;
  delayed.delay = 10ms;
  test_relay::Counters counted;
  const Outcome refused =
      RunThrough(store_, branch, std::nullopt, delayed, false, false, &counted);
  EXPECT_FALSE(refused.computed);
  EXPECT_EQ(refused.told,
            "Não foi encontrado um cadastro de Cliente com o CNPJ desta filial "
            "(33.333.333/0001-33). Procedimento abortado.");
  EXPECT_TRUE(refused.grid.empty());
  EXPECT_GE(counted.connections, 4u);
}

TEST_F(Remote, ALinkThatDropsEndsTheRunWithAMessageOnEitherConnection) {
  struct Case {
    const char* name;
    bool store;
    std::uint64_t after;  // server bytes passed before the drop
  };
  for (const Case& c : {Case{"branch at once", false, 0}, Case{"branch mid-run", false, 700},
                        Case{"store at once", true, 0}, Case{"store mid-run", true, 700}}) {
    SCOPED_TRACE(c.name);
    test_relay::Options dropping;
    dropping.fault = test_relay::Fault::kDrop;
    dropping.fault_after = c.after;
    const Outcome out = RunThrough(store_, branch_, c.store ? std::optional(dropping) : std::nullopt,
                                   c.store ? std::nullopt : std::optional(dropping));
    EXPECT_FALSE(out.computed);
    EXPECT_FALSE(out.told.empty());
    EXPECT_TRUE(out.grid.empty());
  }
}

}  // namespace
