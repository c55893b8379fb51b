// "Processar" on a generated branch: 200,000 sale lines giving 25,000 grid
// rows, 20,000 returns rows; a head store with 20,000 shipment lines and
// 25,000 stock rows, once with the index on estoque_detalhado (cod_prod,
// tamanho, cor) and once without it. All on the loopback server. Measures
// per store, printed side by side at the end:
//   whole run      Processar as the screen runs it
//   statements     the sales, returns and shipments statements alone, run
//                  one after another, executed and fully read
//   branch side    sales and returns alone; store side: shipments and stock
//                  alone (the two sides the run overlaps)
//   stock          the stock of the 25,000 keys read in one pass, and looked
//                  up in batches
//   literal        a stock statement prepared per row and linear scans of
//                  the returns and shipments results (store with the index)
//   branch stock   the whole run on the branch without a stock table
//                  against the branch with one row per key, with and
//                  without its index (target: at most 10 % more)
//   cover          "Repor para 30 dias" against its four statements (sales,
//                  returns, the store's stock, the branch's) run alone
// Targets: whole run <= 1.2 x statements without the index, <= 1.0 x with
// it, by the fastest of the repeats (the machine may be shared).
//
// Uses the server of REP_FB_ROOT when that is set; otherwise starts a
// private server with scripts/firebird-server.sh and stops it at the end.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>

#include "data_module/UDatabase.h"
#include "db_fixtures.h"
#include "directory/uquorin_param.h"
#include "generated_data.h"
#include "literal_run.h"
#include "mean.h"
#include "platform/db/firebird.h"
#include "platform/memtable/memtable.h"
#include "platform/ui/dialogs.h"
#include "private_server.h"
#include "process_memory.h"
#include "replenishment/rules/tables.h"
#include "replenishment/run/computation.h"
#include "replenishment/run/computation_steps.h"
#include "replenishment/sql/statements.h"
#include "replenishment/stock/stock.h"

namespace {
namespace fs = std::filesystem;
using std::chrono::year;

using bench::kCnpj;
using bench::kGridRows;
using bench::BranchData;
using bench::StoreData;
// The two stores, by the argument of each measure.
constexpr int kWithIndex = 1;
constexpr int kWithoutIndex = 0;

struct Fixture {
  bench::PrivateServer server{REP_SCRIPTS_DIR, "rep-bench-computation"};
  testsupport::TestDatabase branch;
  std::map<int, testsupport::TestDatabase> stores;  // kWithIndex, kWithoutIndex

  Fixture() {
    std::cerr << "gerando as bases..." << std::endl;
    branch = testsupport::CreateDatabase("bench_branch", BranchData());
    stores[kWithIndex] = testsupport::CreateDatabase("bench_store_index", StoreData(true));
    stores[kWithoutIndex] = testsupport::CreateDatabase("bench_store_no_index", StoreData(false));
  }

  // The settings that make `store` the store of the data module.
  void UseStore(int store) const { UseStoreOf(stores.at(store)); }
  static void UseStoreOf(const testsupport::TestDatabase& store) {
    env::Settings settings = testsupport::RunSettings(store.connection);
    env::SetCurrentSettings(settings);
  }
};

Fixture& Data() {
  static Fixture fixture;
  return fixture;
}

// The same data at ten times the grid rows: 2,000,000 sale lines giving
// 250,000 grid rows; made only when a measure at that size runs.
constexpr int kLargeGridRows = 250000;
struct LargeFixture {
  testsupport::TestDatabase branch;
  std::map<int, testsupport::TestDatabase> stores;
  LargeFixture() {
    Data();
    std::cerr << "gerando as bases de " << kLargeGridRows << " linhas da grade..." << std::endl;
    branch = testsupport::CreateDatabase("bench_branch_large", BranchData(kLargeGridRows));
    stores[kWithIndex] =
        testsupport::CreateDatabase("bench_store_index_large", StoreData(true, kLargeGridRows));
    stores[kWithoutIndex] = testsupport::CreateDatabase("bench_store_no_index_large",
                                                        StoreData(false, kLargeGridRows));
  }
};

LargeFixture& LargeData() {
  static LargeFixture fixture;
  return fixture;
}

// The same branch with its own stock table: filled with one row per key,
// with and without its index, and missing; made only when a measure of the
// branch's stock runs.
using bench::BranchStock;
struct StockedBranches {
  std::map<BranchStock, testsupport::TestDatabase> branches;
  StockedBranches() {
    Data();
    std::cerr << "gerando as filiais com estoque..." << std::endl;
    for (const auto& [kind, name] :
         {std::pair{BranchStock::Indexed, "bench_branch_stock_index"},
          std::pair{BranchStock::NotIndexed, "bench_branch_stock_no_index"},
          std::pair{BranchStock::NoTable, "bench_branch_no_stock_table"}}) {
      branches[kind] = testsupport::CreateDatabase(name, BranchData(kGridRows, kind));
    }
  }
};

const testsupport::TestDatabase& StockedBranch(BranchStock kind) {
  static StockedBranches fixture;
  return fixture.branches.at(kind);
}

// The branch and stores of a size: 0 the usual data, 1 the large.
const testsupport::TestDatabase& BranchOfSize(int size) {
  return size == 0 ? Data().branch : LargeData().branch;
}
const testsupport::TestDatabase& StoreOfSize(int size, int store) {
  return size == 0 ? Data().stores.at(store) : LargeData().stores.at(store);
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
  Mean whole, statements, branch_side, store_side, pass, lookups, literal;
  std::size_t rows = 0;
  std::string stock_read;  // how the whole run read the stock
};
std::map<int, Timings> timings;  // by store

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// A branch list of one branch, `branch`.
void FillBranchList(memtable::Table& cds1, const testsupport::TestDatabase& branch) {
  cds1.CreateDataSet();
  cds1.Append();
  cds1.Set("NUMERO", 1);
  cds1.Set("nome", std::string("Filial"));
  cds1.Set("ip", std::string("127.0.0.1"));
  cds1.Set("porta", std::to_string(testsupport::FirebirdPort()));
  cds1.Set("arquivo", branch.path.string());
  cds1.Post();
}

using Computation = replenishment::ProcessOutcome (*)(const replenishment::ProcessChoices&,
                                                     replenishment::ProcessContext&,
                                                     replenishment::GridSummary&);

void RunComputation(benchmark::State& state, Computation computation) {
  Fixture& data = Data();
  const int store = static_cast<int>(state.range(0));
  data.UseStore(store);
  Timings& t = timings[store];
  Mean& record = computation == &replenishment::Processar ? t.whole : t.literal;
  memtable::Table cds1("cds1", directory::BranchListFields());
  FillBranchList(cds1, data.branch);
  memtable::Table cds3("cds3", replenishment::GridFields());
  shell::TDados dados;
  ui::RecordingDialogs dialogs;
  replenishment::GridSummary summary;
  const fs::path work = fs::temp_directory_path();
  for (auto _ : state) {
    replenishment::ProcessContext context{cds1, cds3, dados, dialogs, work};
    const auto t0 = std::chrono::steady_clock::now();
    const auto outcome = computation(Choices(), context, summary);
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
  RunComputation(state, &replenishment::Processar);
}

void BM_Literal(benchmark::State& state) {
  RunComputation(state, &literal::Processar);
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

std::size_t BranchSide(shell::TDados& dados, std::vector<replenishment::StockKey>* keys,
                       const testsupport::TestDatabase& branch = Data().branch) {
  const auto c = Choices();
  dados.IBDatabase1.SetDatabaseName(branch.connection);
  dados.IBDatabase1.Open();
  dados.IBQuery1.ClearSql();
  dados.IBQuery1.AddSql(replenishment::sql::Sales(c.start, c.end));
  std::size_t rows = 0;
  if (keys) {
    keys->clear();
    for (dados.IBQuery1.Open(); !dados.IBQuery1.Eof(); dados.IBQuery1.Next(), ++rows) {
      // The keys view their texts, kept for the whole measurement.
      static std::deque<std::string> texts;
      keys->push_back({texts.emplace_back(dados.IBQuery1.FieldByName("cod_prod").AsString()),
                       texts.emplace_back(dados.IBQuery1.FieldByName("tamanho").AsString()),
                       dados.IBQuery1.FieldByName("nro_cor").AsInteger()});
    }
    dados.IBQuery1.Close();
  } else {
    rows = ReadAll(dados.IBQuery1);
  }
  dados.IBQuery2.ClearSql();
  dados.IBQuery2.AddSql(replenishment::sql::Returns(c.start, c.end));
  rows += ReadAll(dados.IBQuery2);
  dados.IBDatabase1.Close();
  return rows;
}

std::size_t Shipments(shell::TDados& dados) {
  const auto c = Choices();
  dados.QueCon.ClearSql();
  dados.QueCon.AddSql(replenishment::sql::Shipments(false));
  dados.QueCon.SetParams({c.start, c.end, std::string(kCnpj)});
  return ReadAll(dados.QueCon);
}

void BM_StatementsAlone(benchmark::State& state) {
  const int store = static_cast<int>(state.range(0));
  Data().UseStore(store);
  shell::TDados dados;
  dados.Database1.Open();
  std::size_t rows = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    rows = BranchSide(dados, nullptr);
    rows += Shipments(dados);
    timings[store].statements.Add(Seconds(std::chrono::steady_clock::now() - t0));
  }
  state.counters["rows_read"] = static_cast<double>(rows);
}

void BM_BranchSide(benchmark::State& state) {
  const int store = static_cast<int>(state.range(0));
  shell::TDados dados;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    BranchSide(dados, nullptr);
    timings[store].branch_side.Add(Seconds(std::chrono::steady_clock::now() - t0));
  }
}

// The grid's keys as the sales statement gives them.
const std::vector<replenishment::StockKey>& Keys() {
  static const std::vector<replenishment::StockKey> keys = [] {
    shell::TDados dados;
    std::vector<replenishment::StockKey> k;
    BranchSide(dados, &k);
    return k;
  }();
  return keys;
}

void BM_StoreSide(benchmark::State& state) {
  const int store = static_cast<int>(state.range(0));
  Data().UseStore(store);
  const auto& keys = Keys();
  shell::TDados dados;
  dados.Database1.Open();
  replenishment::StockMethod used{};
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    Shipments(dados);
    benchmark::DoNotOptimize(replenishment::ReadStock(
        dados.QUECON2, true, [&](bool) { return &keys; }, nullptr, &used));
    timings[store].store_side.Add(Seconds(std::chrono::steady_clock::now() - t0));
  }
  timings[store].stock_read = used == replenishment::StockMethod::Pass ? "pass" : "lookups";
}

void BM_StockPass(benchmark::State& state) {
  const int store = static_cast<int>(state.range(0));
  Data().UseStore(store);
  const auto& keys = Keys();
  shell::TDados dados;
  dados.Database1.Open();
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    replenishment::StockTable table;
    table.Read(dados.QUECON2);
    benchmark::DoNotOptimize(table.Find(keys));
    timings[store].pass.Add(Seconds(std::chrono::steady_clock::now() - t0));
  }
}

void BM_StockLookups(benchmark::State& state) {
  const int store = static_cast<int>(state.range(0));
  Data().UseStore(store);
  const auto& keys = Keys();
  shell::TDados dados;
  dados.Database1.Open();
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(replenishment::LookUpStock(dados.QUECON2, keys));
    timings[store].lookups.Add(Seconds(std::chrono::steady_clock::now() - t0));
  }
}

// The whole run at both sizes, and within it the branch side (from its
// first statement to the end of its reading, as the run's steps tell): what
// the run spends besides the branch should grow with the rows.
struct ScaleTimings {
  Mean whole, branch_side;
  std::size_t rows = 0;
};
std::map<std::pair<int, int>, ScaleTimings> scale;  // by size and store

void BM_Scale(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const int store = static_cast<int>(state.range(1));
  Fixture::UseStoreOf(StoreOfSize(size, store));
  ScaleTimings& t = scale[{size, store}];
  memtable::Table cds1("cds1", directory::BranchListFields());
  FillBranchList(cds1, BranchOfSize(size));
  memtable::Table cds3("cds3", replenishment::GridFields());
  shell::TDados dados;
  ui::RecordingDialogs dialogs;
  replenishment::GridSummary summary;
  // When the branch side begins and ends, told on the caller's thread.
  struct BranchClock final : replenishment::steps::StepObserver {
    std::chrono::steady_clock::time_point begins, ends;
    void Reached(replenishment::steps::Step step) override {
      if (step == replenishment::steps::Step::BranchBegins) {
        begins = std::chrono::steady_clock::now();
      } else if (step == replenishment::steps::Step::BranchEnds) {
        ends = std::chrono::steady_clock::now();
      }
    }
  } branch_clock;
  for (auto _ : state) {
    replenishment::ProcessContext context{cds1, cds3, dados, dialogs, fs::temp_directory_path()};
    context.steps = &branch_clock;
    const auto t0 = std::chrono::steady_clock::now();
    const auto outcome = replenishment::Processar(Choices(), context, summary);
    t.whole.Add(Seconds(std::chrono::steady_clock::now() - t0));
    t.branch_side.Add(Seconds(branch_clock.ends - branch_clock.begins));
    if (outcome != replenishment::ProcessOutcome::Computed) {
      state.SkipWithError("a execução não calculou a grade");
      break;
    }
    t.rows = cds3.RecordCount();
    cds3.Close();
  }
}

using bench::ProcessKb;

struct MemoryFigures {
  double rest_mb = 0, peak_mb = 0, grid_bytes = 0;
  std::size_t rows = 0;
} memory;

// Processar at 250,000 grid rows: the peak above the process at rest,
// connections open and the grid empty. Runs first, so that no earlier
// measure's freed memory hides the peak.
void BM_Memory(benchmark::State& state) {
  const LargeFixture& data = LargeData();
  Fixture::UseStoreOf(data.stores.at(kWithIndex));
  memtable::Table cds1("cds1", directory::BranchListFields());
  FillBranchList(cds1, data.branch);
  memtable::Table cds3("cds3", replenishment::GridFields());
  shell::TDados dados;
  ui::RecordingDialogs dialogs;
  replenishment::GridSummary summary;
  dados.Database1.Open();
  for (auto _ : state) {
    cds3.Close();
    malloc_trim(0);
    const long rest = ProcessKb("VmRSS:");
    std::ofstream("/proc/self/clear_refs") << "5";
    replenishment::ProcessContext context{cds1, cds3, dados, dialogs, fs::temp_directory_path()};
    replenishment::Processar(Choices(), context, summary);
    const long peak = ProcessKb("VmHWM:");
    memory.rest_mb = static_cast<double>(rest) / 1024;
    memory.peak_mb = static_cast<double>(peak) / 1024;
    memory.rows = cds3.RecordCount();
    memory.grid_bytes = static_cast<double>(cds3.AllocatedBytes());
  }
}

// Without the index every batch of lookups reads the whole table 100 times:
// minutes for the 25,000 keys, so the lookups and the literal run are
// measured on the store with the index only.
void BothStores(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Arg(kWithIndex)->Arg(kWithoutIndex);
}
void WithIndex(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->Arg(kWithIndex);
}

// The branch's own stock as a run reads it: the whole run (shipments
// deducted, the store with its index) on the branch without a stock table,
// which reads none, against the branch with one row per key with and
// without its index, the three run in turn within each iteration so that
// the load of the machine falls on all alike.
struct BranchStockTimings {
  std::map<BranchStock, Mean> whole;
  std::size_t rows = 0;
} branch_stock;

// One run of `choices` on `branch`; false when it did not compute.
bool TimedRun(const testsupport::TestDatabase& branch, const replenishment::ProcessChoices& choices,
              shell::TDados& dados, Mean& record, std::size_t* rows = nullptr) {
  memtable::Table cds1("cds1", directory::BranchListFields());
  FillBranchList(cds1, branch);
  memtable::Table cds3("cds3", replenishment::GridFields());
  ui::RecordingDialogs dialogs;
  replenishment::GridSummary summary;
  replenishment::ProcessContext context{cds1, cds3, dados, dialogs, fs::temp_directory_path()};
  const auto t0 = std::chrono::steady_clock::now();
  const auto outcome = replenishment::Processar(choices, context, summary);
  record.Add(Seconds(std::chrono::steady_clock::now() - t0));
  if (rows) *rows = cds3.RecordCount();
  return outcome == replenishment::ProcessOutcome::Computed;
}

void BM_BranchStock(benchmark::State& state) {
  Data().UseStore(kWithIndex);
  shell::TDados dados;
  for (auto _ : state) {
    for (const BranchStock kind :
         {BranchStock::NoTable, BranchStock::Indexed, BranchStock::NotIndexed}) {
      if (!TimedRun(StockedBranch(kind), Choices(), dados, branch_stock.whole[kind],
                    &branch_stock.rows)) {
        state.SkipWithError("a execução não calculou a grade");
        return;
      }
    }
  }
}

// "Repor para 30 dias" against its four statements (sales, returns, the
// store's stock and the branch's, each read as the run reads it) run one
// after another alone, per store and branch, in turn within each iteration.
struct CoverTimings {
  Mean whole, statements;
  std::size_t rows = 0;
};
std::map<std::pair<int, BranchStock>, CoverTimings> cover;  // by store and branch

replenishment::ProcessChoices CoverChoices() {
  replenishment::ProcessChoices c = Choices();
  c.deduct_shipped = false;
  c.cover_days = 30;
  return c;
}

// The four statements of the cover mode, one after another.
void CoverStatements(const testsupport::TestDatabase& branch, shell::TDados& dados) {
  const auto& keys = Keys();
  BranchSide(dados, nullptr, branch);
  benchmark::DoNotOptimize(replenishment::ReadStock(
      dados.QUECON2, true, [&](bool) { return &keys; }));
  dados.IBDatabase1.SetDatabaseName(branch.connection);
  dados.IBDatabase1.Open();
  benchmark::DoNotOptimize(replenishment::ReadStock(
      dados.IBQuery3, true, [&](bool) { return &keys; }));
  dados.Branch.Finish();
}

void BM_Cover(benchmark::State& state) {
  const int store = static_cast<int>(state.range(0));
  const auto kind = static_cast<BranchStock>(state.range(1));
  Data().UseStore(store);
  CoverTimings& t = cover[{store, kind}];
  shell::TDados dados;
  dados.Database1.Open();
  for (auto _ : state) {
    if (!TimedRun(StockedBranch(kind), CoverChoices(), dados, t.whole, &t.rows)) {
      state.SkipWithError("a execução não calculou a grade");
      return;
    }
    const auto t0 = std::chrono::steady_clock::now();
    CoverStatements(StockedBranch(kind), dados);
    t.statements.Add(Seconds(std::chrono::steady_clock::now() - t0));
  }
}

BENCHMARK(BM_Memory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_StatementsAlone)->Apply(BothStores)->Iterations(5);
BENCHMARK(BM_WholeRun)->Apply(BothStores)->Iterations(5);
BENCHMARK(BM_BranchSide)->Apply(WithIndex)->Iterations(3);
BENCHMARK(BM_StoreSide)->Apply(BothStores)->Iterations(3);
BENCHMARK(BM_StockPass)->Apply(BothStores)->Iterations(3);
BENCHMARK(BM_StockLookups)->Apply(WithIndex)->Iterations(3);
BENCHMARK(BM_Literal)->Apply(WithIndex)->Iterations(1);
BENCHMARK(BM_Scale)
    ->Unit(benchmark::kMillisecond)
    ->ArgsProduct({{0, 1}, {kWithIndex, kWithoutIndex}})
    ->Iterations(3);
BENCHMARK(BM_BranchStock)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Cover)
    ->Unit(benchmark::kMillisecond)
    ->ArgsProduct({{kWithIndex, kWithoutIndex},
                   {static_cast<int>(BranchStock::Indexed), static_cast<int>(BranchStock::NotIndexed)}})
    ->Iterations(5);

std::string Figure(const Mean& m) {
  if (m.runs == 0) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3fs", m.Value());
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Data();
  benchmark::RunSpecifiedBenchmarks();
  // The branch's side is the same for both stores.
  timings[kWithoutIndex].branch_side = timings[kWithIndex].branch_side;
  std::printf("\n%-14s %9s %10s %14s %8s %11s %11s %9s %9s %9s %10s\n", "store", "grid rows",
              "(a) whole", "(b) statements", "(a)/(b)", "branch side", "store side", "stock by",
              "pass", "lookups", "literal");
  for (const int store : {kWithoutIndex, kWithIndex}) {
    const Timings& t = timings[store];
    const double ratio = t.statements.Value() > 0 ? t.whole.Value() / t.statements.Value() : 0;
    std::printf("%-14s %9zu %10s %14s %8.2f %11s %11s %9s %9s %9s %10s\n",
                store == kWithIndex ? "with index" : "without index", t.rows,
                Figure(t.whole).c_str(), Figure(t.statements).c_str(), ratio,
                Figure(t.branch_side).c_str(), Figure(t.store_side).c_str(),
                t.stock_read.empty() ? "-" : t.stock_read.c_str(), Figure(t.pass).c_str(),
                Figure(t.lookups).c_str(), Figure(t.literal).c_str());
  }
  for (const int store : {kWithoutIndex, kWithIndex}) {
    const Timings& t = timings[store];
    const double sides = std::max(t.branch_side.Value(), t.store_side.Value());
    std::printf(
        "%s: of the whole run %.3fs, %.3fs go to the longer side (%s), %.3fs to the "
        "rest (connections, CNPJ, customers, grid)\n",
        store == kWithIndex ? "with index" : "without index", t.whole.Value(), sides,
        t.branch_side.Value() >= t.store_side.Value() ? "branch" : "store",
        t.whole.Value() - sides);
  }
  // The machine may be shared: the fastest run of each measure is the one
  // least disturbed by others.
  for (const int store : {kWithoutIndex, kWithIndex}) {
    const Timings& t = timings[store];
    if (t.whole.runs == 0 || t.statements.runs == 0) continue;
    std::printf("%s: fastest whole run %.3fs, fastest statements %.3fs: %.2f x (target <= %s)\n",
                store == kWithIndex ? "with index" : "without index", t.whole.Least(),
                t.statements.Least(), t.whole.Least() / t.statements.Least(),
                store == kWithIndex ? "1.0" : "1.2");
  }
  std::printf(
      "targets: (a)/(b) <= 1.2 without the index, <= 1.0 with it; means of the runs, and "
      "their fastest above\n"
      "branch side: sales and returns; store side: shipments and the stock as the run reads "
      "it;\npass / lookups: the stock of the %d keys read each way alone\n",
      kGridRows);
  if (memory.rows > 0) {
    const double above = memory.peak_mb - memory.rest_mb;
    std::printf(
        "\nprocessar at %zu grid rows: peak %.1f MB above the process at rest (%.1f MB); target "
        "<= 100 MB\n  %.0f bytes a grid row at the peak, target <= 400; the grid itself %.0f "
        "bytes a row\n",
        memory.rows, above, memory.rest_mb, above * 1024 * 1024 / static_cast<double>(memory.rows),
        memory.grid_bytes / static_cast<double>(memory.rows));
  }
  for (const int store : {kWithoutIndex, kWithIndex}) {
    const auto small = scale.find({0, store});
    const auto large = scale.find({1, store});
    if (small == scale.end() || large == scale.end()) continue;
    const double out_small = small->second.whole.Value() - small->second.branch_side.Value();
    const double out_large = large->second.whole.Value() - large->second.branch_side.Value();
    std::printf(
        "%s: outside the branch side %.3fs at %zu grid rows (whole %.3fs, branch %.3fs), "
        "%.3fs at %zu (whole %.3fs, branch %.3fs): %.1f x for %.0f x the rows; target <= 12 x\n",
        store == kWithIndex ? "with index" : "without index", out_small, small->second.rows,
        small->second.whole.Value(), small->second.branch_side.Value(), out_large,
        large->second.rows, large->second.whole.Value(), large->second.branch_side.Value(),
        out_small > 0 ? out_large / out_small : 0,
        static_cast<double>(large->second.rows) / static_cast<double>(small->second.rows));
  }
  if (!branch_stock.whole.empty()) {
    const double none = branch_stock.whole[BranchStock::NoTable].Value();
    std::printf("\nthe branch's own stock, %zu grid rows (store with index, shipments deducted):\n"
                "  whole run, branch without a stock table %s\n",
                branch_stock.rows, Figure(branch_stock.whole[BranchStock::NoTable]).c_str());
    for (const auto& [kind, what] : {std::pair{BranchStock::Indexed, "with its index"},
                                     std::pair{BranchStock::NotIndexed, "without an index"}}) {
      const double with = branch_stock.whole[kind].Value();
      std::printf("  whole run, stock table %-16s %s: +%.1f %% (target <= 10 %%)\n", what,
                  Figure(branch_stock.whole[kind]).c_str(),
                  none > 0 ? (with / none - 1) * 100 : 0);
    }
  }
  for (const auto& [key, t] : cover) {
    std::printf("\"Repor para 30 dias\", store %s, branch stock %s: whole %s, its four "
                "statements %s: %.2f x (target <= 1.0 x with the store's index, <= 1.5 x "
                "without)\n",
                key.first == kWithIndex ? "with index" : "without index",
                key.second == BranchStock::Indexed ? "with index" : "without index",
                Figure(t.whole).c_str(), Figure(t.statements).c_str(),
                t.statements.Value() > 0 ? t.whole.Value() / t.statements.Value() : 0);
  }
  benchmark::Shutdown();
  return 0;
}
