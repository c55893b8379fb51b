// The short report's copying loop on a 20,000-row grid, every row with
// something to send and its location looked up in a store of 20,000
// products, against reading the 20,000 locations with one prepared
// statement alone. Both print their mean time per run at the end.
// Target: copying <= 1.5 x locations alone.
//
// Uses the server of REP_FB_ROOT when that is set; otherwise starts a
// private server and stops it at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "db_fixtures.h"
#include "mean.h"
#include "platform/env/settings.h"
#include "platform/memtable/memtable.h"
#include "private_server.h"
#include "replenishment/reports.h"
#include "replenishment/statements.h"
#include "replenishment/tables.h"
#include "shell/UDatabase.h"

namespace {

constexpr int kRows = 20000;

std::string Code(int i) {
  std::string digits = std::to_string(i);
  return "G" + std::string(5 - digits.size(), '0') + digits;
}

struct Fixture {
  bench::PrivateServer server{REP_SCRIPTS_DIR, "rep-bench-reports"};
  testsupport::TestDatabase store;
  memtable::Table cds3{"cds3", replenishment::GridFields()};

  Fixture() {
    std::cerr << "gerando a base..." << std::endl;
    store = testsupport::CreateDatabase(
        "bench_reports_store",
        {"execute block as declare i integer = 0; begin while (i < 20000) do begin "
         "insert into PRODUTOS (CODIGO, NOME, LOCALIZACAO) values ('G' || lpad(:i, 5, '0'), "
         "'Produto ' || :i, 'Corredor ' || mod(:i, 40) || ' prateleira ' || mod(:i, 7)); "
         "i = i + 1; end end"});
    env::SetCurrentSettings(testsupport::AliasSettings(store.connection));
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
};

Fixture& Data() {
  static Fixture fixture;
  return fixture;
}

bench::Mean copying, alone;

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void BM_CopyingLoop(benchmark::State& state) {
  Fixture& data = Data();
  shell::TDados dados;
  memtable::Table cds4("cds4", replenishment::ReportFields());
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    replenishment::FillReportTable(data.cds3, cds4, dados);
    copying.Add(Seconds(std::chrono::steady_clock::now() - t0));
    if (cds4.RecordCount() != kRows) state.SkipWithError("linhas faltando");
    cds4.Close();
  }
}

void BM_LocationsAlone(benchmark::State& state) {
  Data();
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
BENCHMARK(BM_CopyingLoop)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Data();
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\n%-8s %12s %16s %10s\n", "rows", "(a) copying", "(b) locations", "(a) / (b)");
  std::printf("%-8d %11.3fs %15.3fs %10.2f\n", kRows, copying.Value(), alone.Value(),
              alone.Value() > 0 ? copying.Value() / alone.Value() : 0);
  std::printf("target: (a) / (b) <= 1.5; means of the runs\n");
  benchmark::Shutdown();
  return 0;
}
