// The replenishment computation against real store and branch databases on
// the private Firebird server.
#include "replenishment/run/computation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "data_module/UDatabase.h"
#include "db_fixtures.h"
#include "directory/uquorin_param.h"
#include "hanging_servers.h"
#include "platform/db/cancel.h"
#include "platform/env/settings.h"
#include "platform/memtable/memtable.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/progress.h"
#include "replenishment/handoff/quotation_handoff.h"
#include "replenishment/rules/tables.h"
#include "replenishment/run/branch_run.h"
#include "replenishment/run/computation_steps.h"
#include "replenishment/sql/statements.h"
#include "replenishment/stock/stock.h"
#include "replenishment_fixtures.h"

namespace {

using replenishment::ProcessChoices;
using replenishment::ProcessOutcome;
using std::chrono::year;
namespace fs = std::filesystem;
using fixtures::BranchData;
using fixtures::Catalogue;
using fixtures::kBranchCnpj;
using fixtures::Num;
using fixtures::StoreData;
using fixtures::With;


// The grid as "code size colour | sold returned shipped send stock possible",
// in the order of its rows.
std::vector<std::string> RowsInOrder(memtable::Table& grid) {
  std::vector<std::string> rows;
  if (!grid.Active()) return rows;
  for (grid.First(); !grid.Eof(); grid.Next()) {
    rows.push_back(grid.AsString("CODIGO") + " " + grid.AsString("TAMANHO") + " " +
                   std::to_string(grid.AsInteger("COR")) + " | " + Num(grid, "ORC_VENDA") + " " +
                   Num(grid, "DEVOLUCAO") + " " + Num(grid, "JA_ENVIADO") + " " +
                   Num(grid, "ENVIAR") + " " + Num(grid, "ESTOQUE") + " " + Num(grid, "POSSIV"));
  }
  return rows;
}

// The same, sorted: the sales query has no ordering clause.
std::vector<std::string> Rows(memtable::Table& grid) {
  std::vector<std::string> rows = RowsInOrder(grid);
  std::sort(rows.begin(), rows.end());
  return rows;
}

using replenishment::steps::Step;

// Holds the side that reaches `hold_at` until the other side has reached one
// of `until`, so that a run given it goes through a chosen order of timing.
class Timing final : public replenishment::steps::StepObserver {
 public:
  Timing(Step hold_at, std::set<Step> until) : hold_at_(hold_at), until_(std::move(until)) {}
  Timing(const Timing&) = delete;
  Timing& operator=(const Timing&) = delete;

  // The hold happened and ended because the other side got there.
  bool Held() {
    std::lock_guard lock(mutex_);
    return held_;
  }

 private:
  void Reached(Step step) override {
    std::unique_lock lock(mutex_);
    reached_.insert(step);
    changed_.notify_all();
    if (step != hold_at_) return;
    held_ = changed_.wait_for(lock, std::chrono::seconds(30), [this] {
      return std::any_of(until_.begin(), until_.end(),
                         [this](Step s) { return reached_.count(s) > 0; });
    });
  }

  const Step hold_at_;
  const std::set<Step> until_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<Step> reached_;
  bool held_ = false;
};

class Computation : public ::testing::Test {
 protected:
  // Created in SetUp, not in a suite set-up: a failure there must fail the
  // test rather than be reported as skipped.
  void SetUp() override {
    static const testsupport::TestDatabase store =
        testsupport::CreateDatabase("store", StoreData());
    static const testsupport::TestDatabase branch =
        testsupport::CreateDatabase("branch", BranchData());
    store_ = &store;
    branch_ = &branch;
    UseStore(store_->connection);
    dados_ = std::make_unique<shell::TDados>();
    work_ = testsupport::FreshTestFolder();
    cds1_.CreateDataSet();
    AddBranch(3, "Filial Centro", "127.0.0.1", std::to_string(testsupport::FirebirdPort()),
              branch_->path.string());
  }

  // The store by alias; the branches with the private server's account.
  static void UseStore(const std::string& connection) {
    env::Settings settings = testsupport::RunSettings(connection);
    env::SetCurrentSettings(settings);
  }

  void AddBranch(int number, const std::string& name, const std::string& ip,
                 const std::string& port, const std::string& file) {
    fixtures::AddBranch(cds1_, number, name, ip, port, file);
  }

  static ProcessChoices March(bool deduct, std::string sale_type = "", bool named = true) {
    return fixtures::March(deduct, std::move(sale_type), named);
  }

  ProcessOutcome Run(const ProcessChoices& choices,
                     replenishment::steps::StepObserver* steps = nullptr) {
    replenishment::ProcessContext context{cds1_, cds3_, *dados_, dialogs_, work_};
    context.steps = steps;
    return replenishment::Processar(choices, context, summary_);
  }

  const testsupport::TestDatabase* store_ = nullptr;
  const testsupport::TestDatabase* branch_ = nullptr;
  fs::path work_;
  memtable::Table cds1_{"cds1", directory::BranchListFields()};
  memtable::Table cds3_{"cds3", replenishment::GridFields()};
  std::unique_ptr<shell::TDados> dados_;
  ui::RecordingDialogs dialogs_;
  replenishment::GridSummary summary_;
};

TEST_F(Computation, DeductingAllShipmentsFollowsTheFormula) {
  ASSERT_EQ(Run(March(true)), ProcessOutcome::Computed)
      << ::testing::PrintToString(dialogs_.Texts());
  EXPECT_EQ(Rows(cds3_), (std::vector<std::string>{
                             "C1 p 3 | 4 1 0 3 10 3",
                             "P1 M 3 | 10 3 4 3 2 2",
                             "P1 M 5 | 10 3 4 3 5 3",
                             "P1 M 9 | 10 3 4 3 3 3",
                             "P2 G 3 | 2 5 0 -3 10 0",
                             "P3 U 3 | 6 0 0 6 -4 0",
                             "P4 U 3 | 1 0 0 1 0 0",
                             "P5 U 3 | 2.5 0.75 0.25 1.5 100 1.5",
                         }));
  EXPECT_EQ(summary_.total, 12.5);
  EXPECT_EQ(summary_.branch_cnpj, kBranchCnpj);
  EXPECT_TRUE(dialogs_.entries.empty());
  EXPECT_FALSE(dados_->IBDatabase1.Connected());
}

TEST_F(Computation, OptionsAndSaleTypes) {
  struct Case {
    const char* name;
    ProcessChoices choices;
    std::string p1_colour_3;  // the row shipped with type 1
    std::string p5;           // the row shipped with type 2
    double total;
  };
  const Case cases[] = {
      // Not ticked: no shipment read, "Já Enviado" empty, and an unknown
      // sale type is neither reported nor used.
      {"off", March(false), "P1 M 3 | 10 3 - 7 2 2", "P5 U 3 | 2.5 0.75 - 1.75 100 1.75", 14.75},
      {"off, unknown type", March(false, "99", false), "P1 M 3 | 10 3 - 7 2 2",
       "P5 U 3 | 2.5 0.75 - 1.75 100 1.75", 14.75},
      {"type 1", March(true, "1"), "P1 M 3 | 10 3 4 3 2 2", "P5 U 3 | 2.5 0.75 0 1.75 100 1.75",
       12.75},
      {"type 2", March(true, "2"), "P1 M 3 | 10 3 0 7 2 2", "P5 U 3 | 2.5 0.75 0.25 1.5 100 1.5",
       14.5},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run(c.choices), ProcessOutcome::Computed) << c.name;
    const auto rows = Rows(cds3_);
    EXPECT_NE(std::find(rows.begin(), rows.end(), c.p1_colour_3), rows.end())
        << c.name << ::testing::PrintToString(rows);
    EXPECT_NE(std::find(rows.begin(), rows.end(), c.p5), rows.end())
        << c.name << ::testing::PrintToString(rows);
    EXPECT_EQ(summary_.total, c.total) << c.name;
  }
  EXPECT_TRUE(dialogs_.entries.empty());
}

TEST_F(Computation, ChecksStopTheRunWithAnEmptyGridAndTheTotalUnchanged) {
  ASSERT_EQ(Run(March(true)), ProcessOutcome::Computed);
  ASSERT_EQ(summary_.total, 12.5);

  struct Case {
    const char* name;
    ProcessChoices choices;
    std::string message;
  };
  std::vector<Case> cases;
  auto no_name = March(true);
  no_name.branch_name_shown = "";
  cases.push_back({"no branch", no_name, "Favor escolher uma base de dados válida."});
  auto unknown = March(true);
  unknown.branch_number = 42;
  cases.push_back({"number not in the list", unknown, "Favor escolher uma base de dados válida."});
  auto reversed = March(true);
  reversed.start = year{2024} / 4 / 1;
  cases.push_back({"end before start", reversed, "Favor escolher um intervalo de datas válido."});
  auto ancient = March(true);
  ancient.start = year{1700} / 1 / 1;
  cases.push_back(
      {"date the picker cannot hold", ancient, "Favor escolher um intervalo de datas válido."});
  auto invalid = March(true);
  invalid.end = year{2024} / 2 / 30;
  cases.push_back({"no such day", invalid, "Favor escolher um intervalo de datas válido."});
  cases.push_back(
      {"unknown type", March(true, "99", false), "Favor escolher um tipo válido ou deixar vazio."});
  cases.push_back({"type beyond an integer", March(true, "99999999999", true),
                   "Favor escolher um tipo válido ou deixar vazio."});

  for (const Case& c : cases) {
    dialogs_.entries.clear();
    EXPECT_EQ(Run(c.choices), ProcessOutcome::CheckFailed) << c.name;
    EXPECT_EQ(dialogs_.Texts(), std::vector<std::string>{c.message}) << c.name;
    EXPECT_TRUE(cds3_.Active()) << c.name;
    EXPECT_EQ(cds3_.RecordCount(), 0u) << c.name;
    EXPECT_EQ(summary_.total, 12.5) << c.name;
  }
}

TEST_F(Computation, OneDayPeriodIncludesThatDay) {
  auto choices = March(false);
  choices.start = choices.end;  // 31/03/2024 only
  ASSERT_EQ(Run(choices), ProcessOutcome::Computed);
  EXPECT_EQ(Rows(cds3_), (std::vector<std::string>{
                             "P2 G 3 | 2 0 - 2 10 2",
                             "P3 U 3 | 6 0 - 6 -4 0",
                             "P4 U 3 | 1 0 - 1 0 0",
                             "P5 U 3 | 2.5 0 - 2.5 100 2.5",
                         }));
  EXPECT_EQ(summary_.total, 4.5);
}

TEST_F(Computation, BranchWithoutCustomerOrSales) {
  const auto empty_agente = testsupport::CreateDatabase("empty_agente", Catalogue());
  const auto no_sales = testsupport::CreateDatabase(
      "no_sales", With(Catalogue(), {"insert into AGENTE (CNPJ) values ('11.111.111/0001-11')"}));
  const auto stranger = testsupport::CreateDatabase(
      "stranger", With(Catalogue(), {"insert into AGENTE (CNPJ) values ('33.333.333/0001-33')"}));
  const std::string port = std::to_string(testsupport::FirebirdPort());
  AddBranch(4, "Vazia", "127.0.0.1", port, empty_agente.path.string());
  AddBranch(5, "Sem vendas", "127.0.0.1", port, no_sales.path.string());
  AddBranch(6, "Estranha", "127.0.0.1", port, stranger.path.string());

  struct Case {
    int branch;
    ProcessOutcome outcome;
    std::vector<std::string> messages;
    std::string cnpj;
  };
  const Case cases[] = {
      {4,
       ProcessOutcome::NoCustomer,
       {"Não foi encontrado um cadastro de Cliente com o CNPJ desta filial (). Procedimento "
        "abortado."},
       ""},
      {6,
       ProcessOutcome::NoCustomer,
       {"Não foi encontrado um cadastro de Cliente com o CNPJ desta filial (33.333.333/0001-33). "
        "Procedimento abortado."},
       "33.333.333/0001-33"},
      {5, ProcessOutcome::Computed, {}, kBranchCnpj},
  };
  for (const Case& c : cases) {
    summary_.total = 99;
    dialogs_.entries.clear();
    auto choices = March(true);
    choices.branch_number = c.branch;
    EXPECT_EQ(Run(choices), c.outcome) << c.branch;
    EXPECT_EQ(dialogs_.Texts(), c.messages) << c.branch;
    EXPECT_EQ(cds3_.RecordCount(), 0u);
    EXPECT_EQ(summary_.total, 0) << c.branch;  // the clean-up ran
    EXPECT_EQ(summary_.branch_cnpj, c.cnpj);
    EXPECT_FALSE(dados_->IBDatabase1.Connected());
  }
}

TEST_F(Computation, ConnectionTextAndOverrideFile) {
  const std::string file = branch_->path.string();
  // An empty port gets 3050, where nothing of ours listens.
  cds1_.First();
  cds1_.Edit();
  cds1_.Set("porta", std::string());
  cds1_.Post();
  EXPECT_EQ(Run(March(true)), ProcessOutcome::ConnectFailed);
  EXPECT_EQ(dados_->IBDatabase1.DatabaseName(), "127.0.0.1/3050:" + file);

  // The override file's first line replaces address and port together.
  cds1_.Edit();
  cds1_.Set("ip", std::string("10.255.255.1"));
  cds1_.Set("porta", std::string("1"));
  cds1_.Post();
  const std::string address = "127.0.0.1/" + std::to_string(testsupport::FirebirdPort());
  std::ofstream(work_ / "reposicao_ip_local.cfg", std::ios::binary)
      << address << "\r\nignored second line\r\n";
  dialogs_.entries.clear();
  EXPECT_EQ(Run(March(true)), ProcessOutcome::Computed)
      << ::testing::PrintToString(dialogs_.Texts());
  EXPECT_EQ(dados_->IBDatabase1.DatabaseName(), address + ":" + file);
  EXPECT_EQ(cds3_.RecordCount(), 8u);
}

TEST_F(Computation, UnreachableOrUnusableAddressesGiveAMessageAndAnEmptyGrid) {
  ASSERT_EQ(Run(March(true)), ProcessOutcome::Computed);
  const std::string file = branch_->path.string();
  const std::string down = std::to_string(testsupport::UnusedPort());
  AddBranch(10, "Desligada", "127.0.0.1", down, file);
  AddBranch(11, "Sem endereço", "", "", file);
  AddBranch(12, "Endereço com porta", "127.0.0.1:3050", "", file);
  AddBranch(13, "Porta errada", "127.0.0.1", "30a", file);

  const std::string prefix = "Não foi possível conectar na base de dados.\r\n\r\n";
  for (const int branch : {10, 11, 12, 13}) {
    dialogs_.entries.clear();
    auto choices = March(true);
    choices.branch_number = branch;
    EXPECT_EQ(Run(choices), ProcessOutcome::ConnectFailed) << branch;
    ASSERT_EQ(dialogs_.entries.size(), 1u) << branch;
    const std::string& text = dialogs_.entries[0].text;
    EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
    EXPECT_GT(text.size(), prefix.size()) << branch;  // the reason follows
    EXPECT_EQ(cds3_.RecordCount(), 0u);
    EXPECT_EQ(summary_.total, 12.5);
    EXPECT_FALSE(dados_->IBDatabase1.Connected());
  }
  // The next run against a live branch works.
  dialogs_.entries.clear();
  EXPECT_EQ(Run(March(true)), ProcessOutcome::Computed);
  EXPECT_EQ(cds3_.RecordCount(), 8u);
}

TEST_F(Computation, EmptyUnusableOrUnreadableOverrideFile) {
  const fs::path override_file = work_ / "reposicao_ip_local.cfg";
  std::ofstream(override_file, std::ios::binary) << "";
  EXPECT_EQ(Run(March(true)), ProcessOutcome::ConnectFailed);
  ASSERT_EQ(dialogs_.entries.size(), 1u);
  EXPECT_NE(dialogs_.entries[0].text.find("reposicao_ip_local.cfg"), std::string::npos);

  // A FIFO or a folder of that name is no address: the connection message
  // with the reason, at once.
  for (const bool fifo : {true, false}) {
    fs::remove(override_file);
    if (fifo) {
      ASSERT_EQ(::mkfifo(override_file.c_str(), 0600), 0);
    } else {
      fs::create_directory(override_file);
    }
    dialogs_.entries.clear();
    EXPECT_EQ(Run(March(true)), ProcessOutcome::ConnectFailed);
    ASSERT_EQ(dialogs_.entries.size(), 1u);
    EXPECT_EQ(
        dialogs_.entries[0].text,
        "Não foi possível conectar na base de dados.\r\n\r\nNão foi possível ler o arquivo \"" +
            override_file.string() + "\": não é um arquivo comum.");
  }

  // A regular file that cannot be read stays an unexpected error.
  fs::remove(override_file);
  fs::create_symlink("/proc/self/mem", override_file);
  EXPECT_THROW(Run(March(true)), std::runtime_error);
  EXPECT_EQ(cds3_.RecordCount(), 0u);
}

TEST_F(Computation, OverrideLineAsEditorsLeaveIt) {
  // Byte-order mark, blanks and a tab around the address, CR LF.
  std::ofstream(work_ / "reposicao_ip_local.cfg", std::ios::binary)
      << "\xEF\xBB\xBF \t127.0.0.1/" << testsupport::FirebirdPort() << " \t\r\n";
  EXPECT_EQ(Run(March(true)), ProcessOutcome::Computed)
      << ::testing::PrintToString(dialogs_.Texts());
  EXPECT_EQ(cds3_.RecordCount(), 8u);
}

TEST_F(Computation, AnUnexpectedErrorEmptiesTheGridAndClosesTheBranch) {
  // A branch whose schema lacks the returns table fails in the middle.
  const auto broken = testsupport::CreateDatabase(
      "broken", With(Catalogue(), {"insert into AGENTE (CNPJ) values ('11.111.111/0001-11')",
                                   "drop table ITENS_DEV_COR"}));
  AddBranch(20, "Quebrada", "127.0.0.1", std::to_string(testsupport::FirebirdPort()),
            broken.path.string());
  ASSERT_EQ(Run(March(true)), ProcessOutcome::Computed);
  auto choices = March(true);
  choices.branch_number = 20;
  EXPECT_THROW(Run(choices), std::runtime_error);
  EXPECT_EQ(cds3_.RecordCount(), 0u);
  EXPECT_FALSE(dados_->IBDatabase1.Connected());
  EXPECT_EQ(Run(March(true)), ProcessOutcome::Computed);
  EXPECT_EQ(cds3_.RecordCount(), 8u);
}

// March worked out by hand, row by row in the order the sales statement
// groups them (product, name, size, colour): ENVIAR = sold − returned −
// shipped, POSSIV the smaller of ENVIAR and the stock, never below 0.
const std::vector<std::string> kMarchDeducting = {
    "C1 p 3 | 4 1 0 3 10 3",        "P1 M 3 | 10 3 4 3 2 2",  "P1 M 5 | 10 3 4 3 5 3",
    "P1 M 9 | 10 3 4 3 3 3",        "P2 G 3 | 2 5 0 -3 10 0", "P3 U 3 | 6 0 0 6 -4 0",
    "P4 U 3 | 1 0 0 1 0 0",         "P5 U 3 | 2.5 0.75 0.25 1.5 100 1.5",
};
const std::vector<std::string> kMarchNotDeducting = {
    "C1 p 3 | 4 1 - 3 10 3",        "P1 M 3 | 10 3 - 7 2 2",  "P1 M 5 | 10 3 - 7 5 5",
    "P1 M 9 | 10 3 - 7 3 3",        "P2 G 3 | 2 5 - -3 10 0", "P3 U 3 | 6 0 - 6 -4 0",
    "P4 U 3 | 1 0 - 1 0 0",         "P5 U 3 | 2.5 0.75 - 1.75 100 1.75",
};

TEST_F(Computation, TheGridHasTheSalesRowsInTheirOrderWithAndWithoutShipments) {
  ASSERT_EQ(Run(March(false)), ProcessOutcome::Computed);
  EXPECT_EQ(RowsInOrder(cds3_), kMarchNotDeducting);
  EXPECT_EQ(summary_.total, 14.75);  // 3 + 2 + 5 + 3 + 1.75
  ASSERT_EQ(Run(March(true)), ProcessOutcome::Computed);
  EXPECT_EQ(RowsInOrder(cds3_), kMarchDeducting);
  EXPECT_EQ(summary_.total, 12.5);  // 3 + 2 + 3 + 3 + 1.5
}

TEST_F(Computation, StockReadMatchesOneLookupPerRowWithAndWithoutTheIndex) {
  // 250 keys cross the stock batches; some keys have several stock rows
  // (the first one counts), some none, some a negative quantity. The store
  // without the index is read in one pass, the one with it as well (it is
  // small); the lookups of a large one are in the stock tests.
  const char* keys =
      "execute block as declare i integer = 0; begin "
      "insert into CORES values (1, 'C1', 'Cor'); "
      "while (i < 250) do begin "
      "insert into PRODUTOS (CODIGO, NOME) values ('K' || :i, 'Produto ' || :i); ";
  const auto branch = testsupport::CreateDatabase(
      "branch_batches",
      {"insert into AGENTE (CNPJ) values ('11.111.111/0001-11')",
       "insert into NOTA_PUBL (NUMERO, TIPO, DATA, CANC) values (1, 'NF', '03/15/2024', 'N')",
       std::string(keys) + "insert into ITENS_SAIDA_COR values (1, 'NF', 'K' || :i, 'U', 1, 5); "
                           "i = i + 1; end end"});
  std::vector<std::string> store = StoreData();
  store.push_back(std::string(keys) +
                  "if (mod(i, 7) <> 0) then insert into ESTOQUE_DETALHADO values "
                  "('K' || :i, 'U', 1, mod(:i, 9) - 2); "
                  "if (mod(i, 5) = 0) then insert into ESTOQUE_DETALHADO values "
                  "('K' || :i, 'U', 1, 77); "
                  "i = i + 1; end end");
  AddBranch(30, "Lotes", "127.0.0.1", std::to_string(testsupport::FirebirdPort()),
            branch.path.string());
  for (const bool with_index : {true, false}) {
    SCOPED_TRACE(with_index ? "with the index" : "without the index");
    std::vector<std::string> data = store;
    if (!with_index) data.push_back("drop index IX_ESTOQUE_DETALHADO");
    const auto store_db = testsupport::CreateDatabase("store_batches", data);
    UseStore(store_db.connection);
    shell::TDados dados;
    for (const bool deduct : {false, true}) {
      auto choices = March(deduct);
      choices.branch_number = 30;
      replenishment::ProcessContext indexed{cds1_, cds3_, dados, dialogs_, work_};
      ASSERT_EQ(replenishment::Processar(choices, indexed, summary_), ProcessOutcome::Computed);
      const auto rows = RowsInOrder(cds3_);
      ASSERT_EQ(rows.size(), 250u);
      // Each product sold 5; its stock is the first row the store was
      // given for it: mod(i, 9) − 2 unless i is a multiple of 7, else 77
      // for a multiple of 5, else none (0).
      const std::string shipped = deduct ? "0" : "-";
      std::vector<std::string> expected;
      double total = 0;
      for (int i = 0; i < 250; ++i) {
        const int stock = i % 7 != 0 ? i % 9 - 2 : i % 5 == 0 ? 77 : 0;
        const int possible = std::clamp(stock, 0, 5);
        total += possible;
        expected.push_back("K" + std::to_string(i) + " U 1 | 5 0 " + shipped + " 5 " +
                           std::to_string(stock) + " " + std::to_string(possible));
      }
      std::vector<std::string> sorted = rows;
      std::sort(sorted.begin(), sorted.end());
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(sorted, expected);
      EXPECT_EQ(summary_.total, total);
    }
  }
}

// The error a run throws, or "" when it throws none.
std::string ErrorOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

TEST_F(Computation, FailuresOnEitherSideAreReportedAsOneStatementAfterAnotherReportsThem) {
  const std::string port = std::to_string(testsupport::FirebirdPort());
  const auto no_returns = testsupport::CreateDatabase(
      "branch_no_returns", With(BranchData(), {"drop table ITENS_DEV_COR"}));
  const auto no_sales = testsupport::CreateDatabase(
      "branch_no_sales", With(BranchData(), {"drop table ITENS_SAIDA_COR"}));
  AddBranch(40, "Sem devoluções", "127.0.0.1", port, no_returns.path.string());
  AddBranch(41, "Sem vendas", "127.0.0.1", port, no_sales.path.string());
  const auto no_shipments = testsupport::CreateDatabase(
      "store_no_shipments", With(StoreData(), {"drop table ITENS_SAIDA_COR"}));
  const auto no_stock = testsupport::CreateDatabase(
      "store_no_stock", With(StoreData(), {"drop table ESTOQUE_DETALHADO"}));

  struct Case {
    const char* name;
    int branch;
    const testsupport::TestDatabase* store;
    const char* culprit;  // named in the message
  };
  const Case cases[] = {
      {"shipments fail", 3, &no_shipments, "ITENS_SAIDA_COR"},
      {"stock fails", 3, &no_stock, "ESTOQUE_DETALHADO"},
      {"returns fail", 40, store_, "ITENS_DEV_COR"},
      {"sales fail", 41, store_, "ITENS_SAIDA_COR"},
      // Both sides fail: the branch's statement comes first.
      {"returns and shipments fail", 40, &no_shipments, "ITENS_DEV_COR"},
      {"sales and stock fail", 41, &no_stock, "ITENS_SAIDA_COR"},
  };
  struct Order {
    const char* name;
    Step hold_at;
    std::set<Step> until;
  };
  const Order orders[] = {
      // The store is done (or waits for the keys) while the branch's sales
      // are open, or before they open where they cannot.
      {"store first", Step::BranchSalesOpen, {Step::StoreEnds, Step::StoreAwaitsKeys}},
      {"store first", Step::BranchBegins, {Step::StoreEnds, Step::StoreAwaitsKeys}},
      // The branch is done before the store begins.
      {"branch first", Step::StoreBegins, {Step::BranchEnds}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UseStore(c.store->connection);
    shell::TDados dados;
    auto choices = March(true);
    choices.branch_number = c.branch;
    // The failure of the statement that fails first when they run one
    // after another (the branch's sales opened, its returns, the store's
    // shipments, the sales read, the stock), run on its own.
    const auto open = [](db::Query& query, const std::string& text,
                         std::vector<db::Value> params) {
      query.ClearSql();
      query.AddSql(text);
      query.SetParams(std::move(params));
      query.Open();
    };
    std::string expected;
    if (c.branch != 3) {
      ui::RecordingDialogs opened;
      const std::string file = c.branch == 40 ? no_returns.path.string() : no_sales.path.string();
      replenishment::BranchRun use(dados.Branch);  // closed again at the end of the scope
      ASSERT_TRUE(replenishment::OpenBranch(dados, "127.0.0.1/" + port + ":" + file, opened));
      expected = ErrorOf([&] {
        open(dados.IBQuery1, replenishment::sql::Sales(choices.start, choices.end), {});
        open(dados.IBQuery2, replenishment::sql::Returns(choices.start, choices.end), {});
      });
    } else if (c.store == &no_shipments) {
      expected = ErrorOf([&] {
        open(dados.QueCon, replenishment::sql::Shipments(false),
             {choices.start, choices.end, std::string(kBranchCnpj)});
      });
    } else {
      // The batches' statement differs from the single lookup's, and so does
      // the position the server names.
      expected = ErrorOf([&] { replenishment::LookUpStock(dados.QUECON2, {{"P1", "M", 3}}); });
    }
    ASSERT_NE(expected.find(c.culprit), std::string::npos) << expected;

    for (const Order& o : orders) {
      SCOPED_TRACE(o.name);
      const bool sales_fail = c.branch == 41;
      if (o.hold_at == Step::BranchSalesOpen && sales_fail) continue;
      if (o.hold_at == Step::BranchBegins && !sales_fail) continue;
      dialogs_.entries.clear();
      Timing timing(o.hold_at, o.until);
      replenishment::ProcessContext context{cds1_, cds3_, dados, dialogs_, work_};
      context.steps = &timing;
      EXPECT_EQ(ErrorOf([&] { replenishment::Processar(choices, context, summary_); }), expected);
      EXPECT_TRUE(timing.Held());
      EXPECT_TRUE(dialogs_.entries.empty());
      EXPECT_EQ(cds3_.RecordCount(), 0u);
      EXPECT_FALSE(dados.IBDatabase1.Connected());
      EXPECT_FALSE(dados.IBQuery1.IsOpen());
      EXPECT_FALSE(dados.IBQuery2.IsOpen());
      EXPECT_FALSE(dados.IBTransaction1.InTransaction());
      EXPECT_FALSE(dados.IBTransaction2.InTransaction());
      EXPECT_FALSE(dados.QueCon.IsOpen());
      EXPECT_FALSE(dados.QUECON2.IsOpen());
      // The customers were looked up on the data module's store connection,
      // which stays open for the next run.
      EXPECT_TRUE(dados.Database1.Connected());
    }
    // And the next run on a sound branch and store works.
    UseStore(store_->connection);
    shell::TDados sound;
    replenishment::ProcessContext next{cds1_, cds3_, sound, dialogs_, work_};
    EXPECT_EQ(replenishment::Processar(March(true), next, summary_), ProcessOutcome::Computed);
    EXPECT_EQ(cds3_.RecordCount(), 8u);
  }
}

TEST_F(Computation, MessagesAndOutcomesWithTheStoreBesideTheBranch) {
  // The runs that end with a message, and a sound one, through both orders
  // of timing: the same messages and outcomes as one statement after
  // another gives.
  const auto stranger = testsupport::CreateDatabase(
      "stranger", With(Catalogue(), {"insert into AGENTE (CNPJ) values ('33.333.333/0001-33')"}));
  const std::string port = std::to_string(testsupport::FirebirdPort());
  AddBranch(6, "Estranha", "127.0.0.1", port, stranger.path.string());
  AddBranch(7, "Desligada", "127.0.0.1", std::to_string(testsupport::UnusedPort()),
            branch_->path.string());
  struct Order {
    Step hold_at;
    std::set<Step> until;
  };
  const Order orders[] = {{Step::BranchSalesOpen, {Step::StoreAwaitsKeys}},
                          {Step::StoreBegins, {Step::BranchEnds}}};
  struct Case {
    int branch;
    ProcessOutcome outcome;
    std::string message;  // the start of the one message; none when empty
    std::vector<std::string> grid;
    double total;  // a refused connection leaves the one before
  };
  const Case cases[] = {
      {3, ProcessOutcome::Computed, "", kMarchDeducting, 12.5},
      {6, ProcessOutcome::NoCustomer,
       "Não foi encontrado um cadastro de Cliente com o CNPJ desta filial (33.333.333/0001-33). "
       "Procedimento abortado.",
       {}, 0},
      {7, ProcessOutcome::ConnectFailed, replenishment::kConnectFailed, {}, 0},
  };
  for (const Case& c : cases) {
    auto choices = March(true);
    choices.branch_number = c.branch;
    std::vector<std::string> first_messages;
    for (const Order& o : orders) {
      SCOPED_TRACE(c.branch);
      dialogs_.entries.clear();
      Timing timing(o.hold_at, o.until);
      EXPECT_EQ(Run(choices, &timing), c.outcome);
      const std::vector<std::string> messages = dialogs_.Texts();
      if (c.message.empty()) {
        EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(messages);
      } else {
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].substr(0, c.message.size()), c.message);
      }
      // Whichever side goes first, the same words.
      if (first_messages.empty()) first_messages = messages;
      EXPECT_EQ(messages, first_messages);
      EXPECT_EQ(RowsInOrder(cds3_), c.grid);
      EXPECT_EQ(summary_.total, c.total);
      EXPECT_FALSE(dados_->IBDatabase1.Connected());
      // Only a run that reads the movements has the store beside it.
      EXPECT_EQ(timing.Held(), c.outcome == ProcessOutcome::Computed);
    }
  }
}

TEST_F(Computation, TheProcessWideStopReachesTheStoreSidesConnection) {
  // The store's shipments run for about a minute. The cancel and then the
  // abort the screen and the batch command send reach the connection of the
  // store side too, as they reach every open one: the run ends at once with
  // the store's error and leaves nothing running on the server.
  const auto slow = testsupport::CreateDatabase(
      "store_slow", With(StoreData(), testsupport::SlowColourStatements()));
  UseStore(slow.connection);
  shell::TDados dados;
  std::atomic<bool> ended{false};
  std::string error;
  std::thread run([&] {
    replenishment::ProcessContext context{cds1_, cds3_, dados, dialogs_, work_};
    error = ErrorOf([&] { replenishment::Processar(March(true), context, summary_); });
    ended = true;
  });
  const auto shipments_run = [&] {
    return testsupport::StatementRunning(slow.connection, "select c.cod_prod");
  };
  const bool running = testsupport::WaitFor(shipments_run, std::chrono::seconds(30));
  db::CancelAll();
  std::this_thread::sleep_for(std::chrono::seconds(1));  // the grace the callers give
  db::AbortAll();
  // Well before the statement would end by itself.
  const bool stopped = testsupport::WaitFor([&] { return ended.load(); }, std::chrono::seconds(30));
  run.join();
  db::ClearCancel();
  ASSERT_TRUE(running);
  EXPECT_TRUE(stopped);
  EXPECT_NE(error, "");
  EXPECT_EQ(cds3_.RecordCount(), 0u);
  EXPECT_FALSE(dados.IBDatabase1.Connected());
  EXPECT_TRUE(testsupport::WaitFor([&] { return !shipments_run(); }, std::chrono::seconds(10)));
}

TEST_F(Computation, TwoThousandCustomerRecordsOfTheBranch) {
  std::vector<std::string> data = StoreData();
  data.push_back(
      "execute block as declare i integer = 1000; begin while (i < 3000) do begin "
      "insert into CLIENTES (CODIGO, CNPJ_CPF) values (:i, '11.111.111/0001-11'); i = i + 1; "
      "end end");
  data.push_back("insert into NOTA_PUBL values (200, 'NF', '03/21/2024', 'N', 2999, 1)");
  data.push_back("insert into ITENS_SAIDA_COR values (200, 'NF', 'P4', 'U', 3, 1)");
  const auto store = testsupport::CreateDatabase("store2000", data);
  UseStore(store.connection);
  shell::TDados dados;
  replenishment::ProcessContext context{cds1_, cds3_, dados, dialogs_, work_};
  ASSERT_EQ(replenishment::Processar(March(true), context, summary_), ProcessOutcome::Computed);
  const auto rows = Rows(cds3_);
  EXPECT_NE(std::find(rows.begin(), rows.end(), "P4 U 3 | 1 0 1 0 0 0"), rows.end())
      << ::testing::PrintToString(rows);
}

// Tables whose product codes and sizes are UTF8, as on a branch whose
// connection set is UTF8, with codes Windows-1252 cannot hold.
std::vector<std::string> Utf8Products(const std::vector<std::string>& rows) {
  return With(
      {
          "drop table PRODUTOS",
          "create table PRODUTOS (CODIGO varchar(13) character set UTF8 not null primary key, "
          "NOME varchar(40) character set UTF8, LOCALIZACAO varchar(40))",
          "drop table ITENS_SAIDA_COR",
          "create table ITENS_SAIDA_COR (NUMERO integer not null, TIPO varchar(3) not null, "
          "COD_PROD varchar(13) character set UTF8 not null, TAMANHO varchar(10) character set "
          "UTF8, COR integer, QUANT numeric(15,3))",
          "drop table ESTOQUE_DETALHADO",
          "create table ESTOQUE_DETALHADO (COD_PROD varchar(13) character set UTF8 not null, "
          "TAMANHO varchar(10) character set UTF8 not null, COR integer not null, QUANT "
          "numeric(15,3))",
          "insert into CORES values (3, 'AZ', 'Azul')",
      },
      rows);
}

const char* const kCodes[] = {"E?", "E🛒", "E😀", "E漢"};

// "E🛒", "E😀" and "E漢" must never take the stock of "E?", which is what
// they become in Windows-1252: a key the store's connection cannot hold is
// not looked up (stock 0, and the run names it); one it can hold gets its
// own stock; the hand-off then refuses the codes its files cannot hold.
TEST_F(Computation, CodesTheConnectionSetCannotHoldAreKeptApart) {
  std::vector<std::string> branch_rows = {
      "insert into AGENTE (CNPJ) values ('11.111.111/0001-11')",
      "insert into NOTA_PUBL values (1, 'NF', '03/05/2024', 'N', 0, 1)"};
  std::vector<std::string> store_rows = {
      "insert into CLIENTES (CODIGO, NOME, CNPJ_CPF) values (1, 'Filial', "
      "'11.111.111/0001-11')"};
  double stock = 100;
  for (const char* code : kCodes) {
    branch_rows.push_back("insert into PRODUTOS (CODIGO, NOME) values ('" + std::string(code) +
                          "', 'Produto')");
    branch_rows.push_back("insert into ITENS_SAIDA_COR values (1, 'NF', '" + std::string(code) +
                          "', 'M', 3, 5)");
    store_rows.push_back("insert into ESTOQUE_DETALHADO values ('" + std::string(code) +
                         "', 'M', 3, " + std::to_string(static_cast<int>(stock)) + ")");
    stock = stock == 100 ? 1 : stock + 1;
  }
  const auto branch = testsupport::CreateDatabase("branch_utf8");
  testsupport::RunStatements(branch.connection, Utf8Products(branch_rows), "UTF8");
  // The store in Windows-1252 as usual, where only "E?" can be; and one
  // whose codes are UTF8 as well, reached over a UTF8 connection.
  const auto store = testsupport::CreateDatabase(
      "store_win1252", {store_rows[0], "insert into ESTOQUE_DETALHADO values ('E?', 'M', 3, 100)"});
  const auto utf8_store = testsupport::CreateDatabase("store_utf8");
  testsupport::RunStatements(utf8_store.connection, Utf8Products(store_rows), "UTF8");
  cds1_.Close();
  cds1_.CreateDataSet();
  AddBranch(3, "Filial Centro", "127.0.0.1", std::to_string(testsupport::FirebirdPort()),
            branch.path.string());

  struct Case {
    const char* name;
    const testsupport::TestDatabase* store;
    std::string branch_charset, store_charset;
    std::vector<std::string> rows;
    std::vector<std::string> messages;
  };
  const std::string not_asked =
      "Não foi possível consultar o estoque da loja destes produtos: o conjunto de caracteres da "
      "conexão com a loja (WIN1252) não comporta o código ou o tamanho. O estoque deles ficou "
      "0.\r\n";
  const Case cases[] = {
      {"store connection WIN1252",
       &store,
       "UTF8",
       "WIN1252",
       {"E? M 3 | 5 0 - 5 100 5", "E漢 M 3 | 5 0 - 5 0 0", "E😀 M 3 | 5 0 - 5 0 0",
        "E🛒 M 3 | 5 0 - 5 0 0"},
       {"not asked"}},
      {"store connection UTF8",
       &utf8_store,
       "UTF8",
       "UTF8",
       {"E? M 3 | 5 0 - 5 100 5", "E漢 M 3 | 5 0 - 5 3 3", "E😀 M 3 | 5 0 - 5 2 2",
        "E🛒 M 3 | 5 0 - 5 1 1"},
       {}},
  };
  {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      env::Settings settings = testsupport::RunSettings(c.store->connection);
      settings.Set("database", "charset", c.branch_charset);
      settings.Set("alias:SISTEMA", "charset", c.store_charset);
      env::SetCurrentSettings(settings);
      shell::TDados dados;
      dialogs_.entries.clear();
      replenishment::ProcessContext context{cds1_, cds3_, dados, dialogs_, work_};
      ASSERT_EQ(replenishment::Processar(March(false), context, summary_),
                ProcessOutcome::Computed);
      EXPECT_EQ(Rows(cds3_), c.rows);
      const std::vector<std::string> texts = dialogs_.Texts();
      if (c.messages.empty()) {
        EXPECT_EQ(texts, std::vector<std::string>{});
      } else {
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].rfind(not_asked, 0), 0u) << texts[0];
        for (const char* code : {"E🛒", "E😀", "E漢"}) {
          EXPECT_NE(texts[0].find("\r\nproduto \"" + std::string(code) +
                                  "\", tamanho \"M\", cor 3 \"Azul\""),
                    std::string::npos)
              << texts[0];
        }
        EXPECT_EQ(texts[0].find("\"E?\""), std::string::npos) << texts[0];
      }
    }
  }

  // The grid with something to send for each: the hand-off names the first
  // product its files cannot hold and writes nothing.
  replenishment::QuotationTables tables;
  ui::CountingProgress progress;
  const fs::path windows = work_ / "windows";
  fs::create_directories(windows / "temp");
  replenishment::HandoffContext handoff{
      cds3_, summary_.branch_cnpj, "", tables, progress, dialogs_, windows};
  try {
    replenishment::GerarOrcamento(handoff);
    ADD_FAILURE() << "handed off";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Não foi possível gerar o orçamento: o produto \"E"),
              std::string::npos)
        << e.what();
    EXPECT_NE(std::string(e.what()).find("que os arquivos do orçamento (Windows-1252) não "
                                         "comportam."),
              std::string::npos)
        << e.what();
  }
  EXPECT_TRUE(fs::is_empty(windows / "temp"));

  // A branch connection of WIN1252 on those texts: said in Portuguese, not
  // in the client's English.
  {
    env::Settings settings = testsupport::RunSettings(store.connection);
    env::SetCurrentSettings(settings);
    shell::TDados dados;
    replenishment::ProcessContext context{cds1_, cds3_, dados, dialogs_, work_};
    try {
      replenishment::Processar(March(false), context, summary_);
      ADD_FAILURE() << "computed";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()),
                "Não foi possível ler a base de dados da filial: ela tem textos (códigos, nomes, "
                "tamanhos ou cores de produtos) que o conjunto de caracteres da conexão "
                "(WIN1252) não comporta. Escolha um que os comporte, como UTF8, em [database] "
                "charset.");
    }
    EXPECT_EQ(cds3_.RecordCount(), 0u);
    EXPECT_FALSE(dados.IBDatabase1.Connected());
  }
}

}  // namespace
