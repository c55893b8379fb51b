// Stock lookup per grid row on the store connection: the same statement
// executed again with new parameters against preparing it anew each time.
//
// Uses the server of REP_FB_ROOT when that is set and running; otherwise
// starts a private server with scripts/firebird-server.sh in a temporary
// folder and stops it at the end.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "platform/db/alias.h"

namespace {
namespace fs = std::filesystem;

constexpr int kLookups = 10000;
constexpr int kProducts = 500;
const char* const kLookup =
    "select quant from estoque_detalhado where cod_prod = ? and tamanho = ? and cor = ?";

struct Server {
  fs::path root;
  bool own = false;
  std::string connection;

  Server() {
    if (const char* r = std::getenv("REP_FB_ROOT"); r && *r && fs::exists(fs::path(r) / "pid")) {
      root = r;
    } else {
      root = fs::temp_directory_path() / ("rep-bench-db-" + std::to_string(getpid()));
      own = true;
      Run("'" REP_SCRIPTS_DIR "/firebird-server.sh' start '" + root.string() + "' >/dev/null");
    }
    int port = 0;
    std::ifstream(root / "port") >> port;
    const fs::path fixture = root / "bench-stock.sql";
    {
      std::ofstream sql(fixture);
      for (int p = 0; p < kProducts; ++p)
        for (const char* size : {"P", "M", "G"})
          sql << "insert into ESTOQUE_DETALHADO values ('P" << p << "', '" << size << "', " << p % 7
              << ", " << p * 0.25 << ");\n";
      sql << "commit;\n";
    }
    const fs::path file = root / ("bench-" + std::to_string(getpid()) + ".fdb");
    Run("'" REP_SCRIPTS_DIR "/make-fdb.sh' '" + root.string() + "' " + std::to_string(port) + " '" +
        file.string() + "' '" + fixture.string() + "' >/dev/null");
    connection = "127.0.0.1/" + std::to_string(port) + ":" + file.string();
  }
  ~Server() {
    if (own) {
      std::system(
          ("'" REP_SCRIPTS_DIR "/firebird-server.sh' stop '" + root.string() + "'").c_str());
      fs::remove_all(root);
    }
  }
  static void Run(const std::string& cmd) {
    if (std::system(cmd.c_str()) != 0) {
      std::fprintf(stderr, "failed: %s\n", cmd.c_str());
      std::exit(1);
    }
  }
};

Server* server = nullptr;

std::unique_ptr<db::AliasDatabase> Connect() {
  auto conn = std::make_unique<db::AliasDatabase>("dllsistema");
  env::Settings s;
  s.Set("alias:SISTEMA", "database", server->connection);
  s.Set("alias:SISTEMA", "user", std::getenv("FB_USER") ? std::getenv("FB_USER") : "SYSDBA");
  s.Set("alias:SISTEMA", "password",
        std::getenv("FB_PASSWORD") ? std::getenv("FB_PASSWORD") : "masterkey");
  conn->SetSettings(s);
  conn->SetAliasName("SISTEMA");
  conn->Open();
  return conn;
}

double Lookup(db::AliasQuery& q, int i) {
  q.ClearSql();
  q.AddSql(kLookup);
  q.SetParams({std::string("P") + std::to_string(i % kProducts), std::string("M"),
               std::int64_t{(i % kProducts) % 7}});
  q.Open();
  const double quant = q.FieldByName("quant").AsFloat();
  q.Close();
  return quant;
}

// The computation's way: one query object, the same text each row.
void BM_LookupPreparedOnce(benchmark::State& state) {
  auto conn = Connect();
  db::AliasQuery q(*conn);
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(Lookup(q, i++));
  if (q.PrepareCount() != 1) state.SkipWithError("statement was prepared again");
}

// A new query object per row: the statement is prepared every time.
void BM_LookupPreparedEachTime(benchmark::State& state) {
  auto conn = Connect();
  int i = 0;
  for (auto _ : state) {
    db::AliasQuery q(*conn);
    benchmark::DoNotOptimize(Lookup(q, i++));
  }
}

// Each figure is taken over five runs of 10,000 lookups; the machine may be
// busy with other work, so the best run is shown beside the median.
double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_LookupPreparedOnce)
    ->Iterations(kLookups)
    ->Repetitions(5)
    ->ComputeStatistics("min", Min)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookupPreparedEachTime)
    ->Iterations(kLookups)
    ->Repetitions(5)
    ->ComputeStatistics("min", Min)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

// Collects both figures to print them side by side at the end.
class SideBySide : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Aggregate)
        per_lookup_[r.run_name.function_name + "/" + r.aggregate_name] =
            r.GetAdjustedRealTime();  // microseconds
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* stat : {"min", "median"}) {
      const double once = per_lookup_["BM_LookupPreparedOnce/" + std::string(stat)];
      const double each = per_lookup_["BM_LookupPreparedEachTime/" + std::string(stat)];
      if (once > 0 && each > 0)
        std::printf(
            "%-6s of 5 x %d lookups: prepared once %.1f us/lookup | prepared each time "
            "%.1f us/lookup | %.1fx faster\n",
            stat, kLookups, once, each, each / once);
    }
  }

 private:
  std::map<std::string, double> per_lookup_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Server s;
  server = &s;
  SideBySide reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
