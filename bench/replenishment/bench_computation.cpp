// "Processar" on a generated branch: 200,000 sale lines giving 20,000 grid
// rows (and, as a second case, 40,000), 20,000 returns rows and 20,000
// shipments rows, on the loopback server. Three measures per case, printed
// side by side at the end:
//   whole run      Processar as the screen runs it
//   statements     the sales, returns and shipments statements alone,
//                  executed and fully read
//   literal        a stock statement prepared per row and linear scans of
//                  the returns and shipments results
// Targets: whole run <= 2 x statements; literal / whole run >= 20.
//
// Uses the server of REP_FB_ROOT when that is set; otherwise starts a
// private server with scripts/firebird-server.sh and stops it at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>

#include "db_fixtures.h"
#include "mean.h"
#include "private_server.h"
#include "platform/db/firebird.h"
#include "platform/memtable/memtable.h"
#include "platform/ui/dialogs.h"
#include "replenishment/computation.h"
#include "replenishment/statements.h"
#include "replenishment/tables.h"
#include "shell/UDatabase.h"

namespace {
namespace fs = std::filesystem;
using std::chrono::year;

constexpr const char* kCnpj = "11.111.111/0001-11";
constexpr int kGridRows[] = {20000, 40000};

// Product of key k: k / 4 products x 2 sizes x 2 colours.
constexpr const char* kKeyParts =
    "p = (k - mod(k, 4)) / 4; "
    "sz = iif(mod(k, 2) = 0, 'P', 'M'); "
    "cr = iif(mod(k, 4) < 2, 1, 2); ";

std::vector<std::string> Catalogue() {
  return {
      "insert into CORES values (1, 'C1', 'Cor um')",
      "insert into CORES values (2, 'C2', 'Cor dois')",
      "execute block as declare i integer = 0; begin while (i < 10000) do begin "
      "insert into PRODUTOS (CODIGO, NOME) values ('G' || lpad(:i, 5, '0'), 'Produto ' || :i); "
      "i = i + 1; end end",
  };
}

// 200,000 sale lines over `keys` products, sizes and colours.
std::vector<std::string> BranchData(int keys) {
  auto data = Catalogue();
  data.push_back("insert into AGENTE (CNPJ) values ('" + std::string(kCnpj) + "')");
  // 20,000 documents of 10 lines: every key sold on 200,000 / keys lines.
  data.push_back(
      std::string(
          "execute block as declare i integer = 0; declare j integer; declare k integer; "
          "declare p integer; declare sz varchar(2); declare cr integer; begin "
          "while (i < 20000) do begin "
          "insert into NOTA_PUBL (NUMERO, TIPO, DATA, CANC) values (:i, 'NF', '03/15/2024', 'N'); "
          "j = 0; while (j < 10) do begin k = mod(i * 10 + j, ") +
      std::to_string(keys) + "); " + kKeyParts +
      "insert into ITENS_SAIDA_COR values (:i, 'NF', 'G' || lpad(:p, 5, '0'), :sz, :cr, 1.5); "
      "j = j + 1; end i = i + 1; end end");
  // 2,000 returns of 10 lines: every key returned once.
  data.push_back(
      std::string("execute block as declare i integer = 0; declare j integer; declare k integer; "
                  "declare p integer; declare sz varchar(2); declare cr integer; begin "
                  "while (i < 2000) do begin "
                  "insert into DEVOLUCAO values (:i, '03/16/2024', 'N'); "
                  "j = 0; while (j < 10) do begin k = i * 10 + j; ") +
      kKeyParts +
      "insert into ITENS_DEV_COR values (:i, 'G' || lpad(:p, 5, '0'), :sz, :cr, 0.5); "
      "j = j + 1; end i = i + 1; end end");
  return data;
}

std::vector<std::string> StoreData() {
  auto data = Catalogue();
  data.push_back("insert into CLIENTES (CODIGO, CNPJ_CPF) values (1, '" + std::string(kCnpj) +
                 "')");
  data.push_back(
      std::string("execute block as declare i integer = 0; declare j integer; declare k integer; "
                  "declare p integer; declare sz varchar(2); declare cr integer; begin "
                  "while (i < 2000) do begin "
                  "insert into NOTA_PUBL values (:i, 'NF', '03/20/2024', 'N', 1, 1); "
                  "j = 0; while (j < 10) do begin k = i * 10 + j; ") +
      kKeyParts +
      "insert into ITENS_SAIDA_COR values (:i, 'NF', 'G' || lpad(:p, 5, '0'), :sz, :cr, 2); "
      "insert into ESTOQUE_DETALHADO values ('G' || lpad(:p, 5, '0'), :sz, :cr, mod(:k, 30)); "
      "j = j + 1; end i = i + 1; end end");
  return data;
}

struct Fixture {
  bench::PrivateServer server{REP_SCRIPTS_DIR, "rep-bench-computation"};
  testsupport::TestDatabase store;
  std::map<int, testsupport::TestDatabase> branches;  // by grid rows

  Fixture() {
    std::cerr << "gerando as bases..." << std::endl;
    store = testsupport::CreateDatabase("bench_store", StoreData());
    for (const int keys : kGridRows) {
      branches[keys] =
          testsupport::CreateDatabase("bench_branch_" + std::to_string(keys), BranchData(keys));
    }
    env::Settings settings = testsupport::AliasSettings(store.connection);
    settings.Set("database", "user", testsupport::FirebirdUser());
    settings.Set("database", "password", testsupport::FirebirdPassword());
    env::SetCurrentSettings(settings);
  }
};

Fixture& Data() {
  static Fixture fixture;
  return fixture;
}

replenishment::ProcessChoices Choices() {
  replenishment::ProcessChoices c;
  c.branch_number = 1;
  c.branch_name_shown = "Filial";
  c.start = year{2024} / 3 / 1;
  c.end = year{2024} / 3 / 31;
  c.deduct_shipped = true;
  return c;
}

using bench::Mean;
struct Timings {
  Mean whole, statements, literal;
  std::size_t rows = 0;
};
std::map<int, Timings> timings;  // by grid rows

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void RunComputation(benchmark::State& state, replenishment::LookupStrategy strategy) {
  Fixture& data = Data();
  const int keys = static_cast<int>(state.range(0));
  Timings& t = timings[keys];
  Mean& record = strategy == replenishment::LookupStrategy::Indexed ? t.whole : t.literal;
  memtable::Table cds1("cds1", replenishment::BranchListFields());
  memtable::Table cds3("cds3", replenishment::GridFields());
  cds1.CreateDataSet();
  cds1.Append();
  cds1.Set("NUMERO", 1);
  cds1.Set("nome", std::string("Filial"));
  cds1.Set("ip", std::string("127.0.0.1"));
  cds1.Set("porta", std::to_string(testsupport::FirebirdPort()));
  cds1.Set("arquivo", data.branches.at(keys).path.string());
  cds1.Post();
  shell::TDados dados;
  ui::RecordingDialogs dialogs;
  replenishment::GridSummary summary;
  const fs::path work = fs::temp_directory_path();
  for (auto _ : state) {
    replenishment::ProcessContext context{cds1, cds3, dados, dialogs, work, strategy};
    const auto t0 = std::chrono::steady_clock::now();
    const auto outcome = replenishment::Processar(Choices(), context, summary);
    record.Add(Seconds(std::chrono::steady_clock::now() - t0));
    if (outcome != replenishment::ProcessOutcome::Computed) {
      state.SkipWithError("a execução não calculou a grade");
      return;
    }
    t.rows = cds3.RecordCount();
  }
  state.counters["grid_rows"] = static_cast<double>(cds3.RecordCount());
}

void BM_WholeRun(benchmark::State& state) {
  RunComputation(state, replenishment::LookupStrategy::Indexed);
}

void BM_Literal(benchmark::State& state) {
  RunComputation(state, replenishment::LookupStrategy::Literal);
}

// Executes and reads every column of every row.
std::size_t ReadAll(db::Query& q) {
  std::size_t n = 0;
  for (q.Open(); !q.Eof(); q.Next(), ++n) {
    for (const char* f :
         {"cod_prod", "nome_prod", "tamanho", "nro_cor", "cod_cor", "nome_cor", "quant"}) {
      benchmark::DoNotOptimize(q.FieldByName(f));
    }
  }
  q.Close();
  return n;
}

void BM_StatementsAlone(benchmark::State& state) {
  Fixture& data = Data();
  shell::TDados dados;
  const auto c = Choices();
  std::size_t rows = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    dados.IBDatabase1.SetDatabaseName(
        data.branches.at(static_cast<int>(state.range(0))).connection);
    dados.IBDatabase1.Open();
    dados.IBQuery1.ClearSql();
    dados.IBQuery1.AddSql(replenishment::sql::Sales(c.start, c.end));
    rows = ReadAll(dados.IBQuery1);
    dados.IBQuery2.ClearSql();
    dados.IBQuery2.AddSql(replenishment::sql::Returns(c.start, c.end));
    rows += ReadAll(dados.IBQuery2);
    dados.QueCon.ClearSql();
    dados.QueCon.AddSql(replenishment::sql::Shipments(false));
    dados.QueCon.SetParams({c.start, c.end, std::string(kCnpj)});
    rows += ReadAll(dados.QueCon);
    dados.IBDatabase1.Close();
    timings[static_cast<int>(state.range(0))].statements.Add(
        Seconds(std::chrono::steady_clock::now() - t0));
  }
  state.counters["rows_read"] = static_cast<double>(rows);
}

BENCHMARK(BM_StatementsAlone)->Unit(benchmark::kMillisecond)->Iterations(5)->Arg(20000)->Arg(40000);
BENCHMARK(BM_WholeRun)->Unit(benchmark::kMillisecond)->Iterations(5)->Arg(20000)->Arg(40000);
BENCHMARK(BM_Literal)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(20000)->Arg(40000);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Data();
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\n%-10s %10s %14s %12s %12s %12s\n", "grid rows", "(a) whole", "(b) statements",
              "(c) literal", "(a) / (b)", "(c) / (a)");
  for (const auto& [keys, t] : timings) {
    std::printf("%-10zu %9.3fs %13.3fs %11.3fs %12.2f %12.1f\n", t.rows, t.whole.Value(),
                t.statements.Value(), t.literal.Value(), t.whole.Value() / t.statements.Value(),
                t.literal.Value() / t.whole.Value());
  }
  std::printf("targets: (a) / (b) <= 2, (c) / (a) >= 20; means of the runs\n");
  benchmark::Shutdown();
  return 0;
}
