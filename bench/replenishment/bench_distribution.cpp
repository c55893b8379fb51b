// "reposicao distribuir" on eight generated branches of 200,000 sale lines
// each (25,000 grid rows), --paralelo 4, against "reposicao processar" of
// one of them: the same command, settings file, central directory and store
// (with the index on estoque_detalhado), run end to end with the output
// thrown away. Goal: the whole distribution at most 2.5 x one branch's
// processar (one branch after another would be 8 x). Before it, the split
// itself on 100,000 keys of eight branches, each way: goal 0.2 s.
//
// Uses the server of REP_FB_ROOT when that is set; otherwise starts a
// private server with scripts/firebird-server.sh and stops it at the end.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "db_fixtures.h"
#include "directory/scrambled.h"
#include "generated_data.h"
#include "mean.h"
#include "platform/memtable/memtable.h"
#include "private_server.h"
#include "replenishment/rules/tables.h"
#include "replenishment/stock/allocation.h"

namespace {
namespace fs = std::filesystem;

constexpr int kBranches = 8;
constexpr int kParallel = 4;
constexpr int kRuns = 3;
constexpr double kGoal = 2.5;
constexpr const char* kPeriod = " --inicio 01/03/2024 --fim 31/03/2024 --descontar";

// Seconds one run of the command took; throws when it failed.
double Time(const std::string& args, const fs::path& config, const fs::path& folder) {
  const std::string command = "cd '" + folder.string() + "' && '" REPOSICAO_BIN "' " + args +
                              " --config '" + config.string() + "' >/dev/null 2>err.txt";
  const auto t0 = std::chrono::steady_clock::now();
  const int status = std::system(command.c_str());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("falhou: reposicao " + args + " (veja " +
                             (folder / "err.txt").string() + ")");
  }
  return seconds;
}

// The split alone: eight grids over 100,000 keys, every key scarce,
// each way timed over the grids (grouping by key included). Goal: 0.2 s.
constexpr std::size_t kSplitKeys = 100'000;
constexpr double kSplitGoal = 0.2;

void TimeTheSplit() {
  const std::vector<memtable::FieldDef> fields = replenishment::GridFields();
  replenishment::GridsCover cover;
  std::vector<std::unique_ptr<memtable::Table>> grids;
  std::vector<const memtable::Table*> views;
  std::vector<std::int32_t> numbers;
  std::mt19937 random(8);
  std::uniform_int_distribution<int> need(0, 40), own(0, 30), sold(0, 50), keep(0, 4);
  for (int b = 1; b <= kBranches; ++b) {
    auto grid = std::make_unique<memtable::Table>("cds3", fields);
    cover.emplace_back();
    grid->CreateDataSet();
    for (std::size_t k = 0; k < kSplitKeys; ++k) {
      // Each branch sold four keys in five, in the order the server groups
      // them.
      if (keep(random) == 0) continue;
      grid->Append();
      grid->Set("CODIGO", "P" + std::to_string(k / 20));
      grid->Set("TAMANHO", std::to_string(34 + k / 2 % 10));
      grid->Set("COR", static_cast<std::int32_t>(k % 2));
      grid->Set("ENVIAR", static_cast<double>(need(random)));
      // Scarce: about a third of what the eight need, odd thousandths.
      grid->Set("ESTOQUE", static_cast<double>(k % 97) + 0.125);
      cover.back().push_back({static_cast<double>(own(random)), sold(random) / 31.0});
      grid->Post();
    }
    views.push_back(grid.get());
    grids.push_back(std::move(grid));
    numbers.push_back(b);
  }
  const std::pair<const char*, replenishment::SplitRules> ways[] = {
      {"proporcional", {replenishment::AllocationRule::Proportional, {}, 0}},
      {"prioridade", {replenishment::AllocationRule::Priority, {}, 0}},
      {"cobertura", {replenishment::AllocationRule::Cover, {}, 0}},
      {"proporcional, reserva 10% e minimo 1",
       {replenishment::AllocationRule::Proportional, {10, true}, 1}},
  };
  {
    const auto t0 = std::chrono::steady_clock::now();
    const auto groups = replenishment::GroupGridRows(views);
    std::printf("grouping alone: %.3fs (%zu keys)\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(),
                groups.KeyCount());
  }
  std::printf("\nsplit of %zu keys x %d branches (goal <= %.1fs each), means of %d runs:\n",
              kSplitKeys, kBranches, kSplitGoal, kRuns);
  for (const auto& [name, rules] : ways) {
    bench::Mean mean;
    for (int i = 0; i < kRuns; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      const auto given = replenishment::AllocateGrids(views, numbers, rules, &cover);
      mean.Add(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      if (given.size() != views.size()) throw std::runtime_error("split sem resultado");
    }
    std::printf("  %-38s %.3fs  %s\n", name, mean.Value(),
                mean.Value() <= kSplitGoal ? "(within the goal)" : "(ABOVE THE GOAL)");
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    TimeTheSplit();
    // "--so-divisao": the split alone, no server.
    if (argc > 1 && std::string(argv[1]) == "--so-divisao") return 0;
    bench::PrivateServer server(REP_SCRIPTS_DIR, "rep-bench-distribution");
    std::cerr << "gerando as bases..." << std::endl;
    const auto store = testsupport::CreateDatabase("dist_store", [] {
      auto data = bench::StoreData(true);
      data.push_back(testsupport::CustomerNumberComment(directory::Scramble("4217", 6, 7)));
      return data;
    }());
    std::vector<testsupport::BranchRow> rows;
    for (int b = 1; b <= kBranches; ++b) {
      const auto branch =
          testsupport::CreateDatabase("dist_branch" + std::to_string(b), bench::BranchData());
      rows.push_back({4217, b, "127.0.0.1", std::to_string(testsupport::FirebirdPort()),
                      branch.path.string(), "Filial " + std::to_string(b)});
    }
    const auto directory = testsupport::CreateBranchDirectory("BenchDist", rows);
    const fs::path folder = testsupport::DataDir() / "distribution";
    fs::create_directories(folder);
    const fs::path config = folder / "reposicao.ini";
    testsupport::WriteSettingsFile(config,
                                   testsupport::RunSettingsText(store.connection, directory.dsn));

    // One warm-up of each, so that both find the server's cache alike.
    Time(std::string("processar --filial 1") + kPeriod, config, folder);
    const std::string all = "distribuir --filiais todas --paralelo " + std::to_string(kParallel);
    Time(all + kPeriod, config, folder);
    bench::Mean one, whole;
    for (int i = 0; i < kRuns; ++i) {
      one.Add(Time(std::string("processar --filial 1") + kPeriod, config, folder));
      whole.Add(Time(all + kPeriod, config, folder));
    }
    const double ratio = whole.Value() / one.Value();
    // Both are bound by the processors: a branch costs the server about as
    // much processor time as its run takes, so four at once need some eight
    // free processors. The load beside tells how many others were using.
    double load[1] = {0};
    getloadavg(load, 1);
    std::printf(
        "\nprocessar, one branch of %d grid rows:          %.3fs\n"
        "distribuir, %d such branches, --paralelo %d:     %.3fs\n"
        "ratio %.2f x one branch's processar (goal <= %.1f: %s; one after another: %d); means of "
        "%d runs\n"
        "load average during the runs: %.1f on %ld processors\n",
        bench::kGridRows, one.Value(), kBranches, kParallel, whole.Value(), ratio, kGoal,
        ratio <= kGoal ? "within" : "ABOVE", kBranches, kRuns, load[0], sysconf(_SC_NPROCESSORS_ONLN));
    return 0;
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
}
