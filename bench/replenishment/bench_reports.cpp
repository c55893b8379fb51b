// The short report's copying loop on a 20,000-row grid, every row with
// something to send and its location read from a store of 20,000 products,
// against reading the 20,000 locations with one prepared statement alone;
// the copying loop once on a store whose produtos has its primary key and
// once on one whose produtos has no index at all. All print their mean time
// per run at the end.
// Targets: copying <= 1.5 x locations alone; copying without the index
// <= 1.5 x copying with it.
//
// Uses the server of REP_FB_ROOT when that is set; otherwise starts a
// private server and stops it at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "data_module/UDatabase.h"
#include "db_fixtures.h"
#include "mean.h"
#include "platform/env/settings.h"
#include "platform/memtable/memtable.h"
#include "private_server.h"
#include "replenishment/reports/reports.h"
#include "replenishment/rules/tables.h"
#include "replenishment/sql/statements.h"

namespace {

constexpr int kRows = 20000;

std::string Code(int i) {
  std::string digits = std::to_string(i);
  return "G" + std::string(5 - digits.size(), '0') + digits;
}

constexpr const char* kProducts =
    "execute block as declare i integer = 0; begin while (i < 20000) do begin "
    "insert into PRODUTOS (CODIGO, NOME, LOCALIZACAO) values ('G' || lpad(:i, 5, '0'), "
    "'Produto ' || :i, 'Corredor ' || mod(:i, 40) || ' prateleira ' || mod(:i, 7)); "
    "i = i + 1; end end";

// The two stores, by the argument of the copying loop.
constexpr int kWithIndex = 1;
constexpr int kWithoutIndex = 0;

struct Fixture {
  bench::PrivateServer server{REP_SCRIPTS_DIR, "rep-bench-reports"};
  testsupport::TestDatabase store;
  testsupport::TestDatabase store_without_index;
  memtable::Table cds3{"cds3", replenishment::GridFields()};

  Fixture() {
    std::cerr << "gerando as bases..." << std::endl;
    store = testsupport::CreateDatabase("bench_reports_store", {kProducts});
    store_without_index = testsupport::CreateDatabase(
        "bench_reports_store_no_index",
        {"drop table PRODUTOS",
         "create table PRODUTOS (CODIGO VARCHAR(13), NOME VARCHAR(40), LOCALIZACAO VARCHAR(40))",
         kProducts});
    UseStore(kWithIndex);
    cds3.CreateDataSet();
    for (int i = 0; i < kRows; ++i) {
      cds3.Append();
      cds3.Set("CODIGO", Code(i));
      cds3.Set("NOME", "Produto " + std::to_string(i));
      cds3.Set("NOME_COR", std::string("Azul"));
      cds3.Set("TAMANHO", std::string("M"));
      cds3.Set("ESTOQUE", 10.0 + i % 13);
      cds3.Set("POSSIV", 1.0 + i % 5);
      cds3.Post();
    }
  }

  void UseStore(int which) {
    env::SetCurrentSettings(testsupport::AliasSettings(
        (which == kWithIndex ? store : store_without_index).connection));
  }
};

Fixture& Data() {
  static Fixture fixture;
  return fixture;
}

bench::Mean copying[2], alone;

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void BM_CopyingLoop(benchmark::State& state) {
  Fixture& data = Data();
  const auto which = static_cast<int>(state.range(0));
  data.UseStore(which);
  shell::TDados dados;
  memtable::Table cds4("cds4", replenishment::ReportFields());
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    replenishment::FillReportTable(data.cds3, cds4, dados);
    copying[which].Add(Seconds(std::chrono::steady_clock::now() - t0));
    if (cds4.RecordCount() != kRows) state.SkipWithError("linhas faltando");
    cds4.Close();
  }
}

void BM_LocationsAlone(benchmark::State& state) {
  Data().UseStore(kWithIndex);
  shell::TDados dados;
  std::size_t found = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    db::AliasQuery& q = dados.QUECON5;
    q.ClearSql();
    q.AddSql(replenishment::sql::kLocation);
    found = 0;
    for (int i = 0; i < kRows; ++i) {
      q.SetParams({Code(i)});
      q.Open();
      found += q.FieldByName("localizacao").AsString().empty() ? 0 : 1;
      q.Close();
    }
    alone.Add(Seconds(std::chrono::steady_clock::now() - t0));
  }
  if (found != kRows) state.SkipWithError("localizações faltando");
}

BENCHMARK(BM_LocationsAlone)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CopyingLoop)
    ->Arg(kWithIndex)
    ->Arg(kWithoutIndex)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Data();
  benchmark::RunSpecifiedBenchmarks();
  const double with = copying[kWithIndex].Value();
  const double without = copying[kWithoutIndex].Value();
  std::printf("\n%-8s %18s %21s %16s\n", "rows", "(a) copying, index", "(c) copying, no index",
              "(b) locations");
  std::printf("%-8d %17.3fs %20.3fs %15.3fs\n", kRows, with, without, alone.Value());
  std::printf("(a) / (b) = %5.2f   target <= 1.5\n", alone.Value() > 0 ? with / alone.Value() : 0);
  std::printf("(c) / (a) = %5.2f   target <= 1.5\n", with > 0 ? without / with : 0);
  std::printf("means of the runs\n");
  benchmark::Shutdown();
  return 0;
}
