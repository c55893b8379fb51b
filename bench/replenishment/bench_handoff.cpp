// "Gerar Orçamento" on a large grid: 100,000 grid rows over 30,000 products
// and sizes (10,000 products in sizes P, M and G; every row has something to
// send, so 30,000 items are added and raised 70,000 times, and 100,000
// colour rows are appended). Measured: the whole run from the click on, that
// is building both tables and writing the three files whole (flushed to
// disk) into a real folder. Target: at most 0.25 s. Prints the figure and the
// size of the two packets.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/memtable/memtable.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/progress.h"
#include "replenishment/handoff/quotation_handoff.h"
#include "replenishment/rules/tables.h"

namespace {
namespace fs = std::filesystem;

constexpr int kGridRows = 100000;
constexpr int kItems = 30000;

struct Figures {
  double best = 0;
  double mean = 0;
  std::uintmax_t item_bytes = 0;
  std::uintmax_t colour_bytes = 0;
  std::size_t items = 0;
  std::size_t colour_rows = 0;
} figures;

// Rows in the order a computation may give them: the items interleaved, so
// that the lookups jump across the whole index.
void FillGrid(memtable::Table& grid) {
  static const char* const sizes[] = {"P", "M", "G"};
  grid.CreateDataSet();
  char code[16];
  for (int i = 0; i < kGridRows; ++i) {
    const int key = i % kItems;
    std::snprintf(code, sizeof code, "PRD%07d", key / 3);
    grid.Append();
    grid.Set("CODIGO", std::string(code));
    grid.Set("NOME", "Produto " + std::to_string(key / 3));
    grid.Set("NOME_COR", "Cor " + std::to_string(i / kItems));
    grid.Set("TAMANHO", std::string(sizes[key % 3]));
    grid.Set("ENVIAR", 3.0);
    grid.Set("ESTOQUE", 10.0);
    grid.Set("POSSIV", 1.25 + (i % 7) * 0.5);
    grid.Set("COR", static_cast<std::int32_t>(i / kItems + 1));
    grid.Post();
  }
}

void BM_Handoff(benchmark::State& state) {
  char tmpl[] = "/tmp/rep-bench-handoff-XXXXXX";
  const fs::path windows = mkdtemp(tmpl);
  fs::create_directory(replenishment::HandoffFolder(windows));
  memtable::Table grid("cds3", replenishment::GridFields());
  FillGrid(grid);
  replenishment::QuotationTables tables;
  ui::RecordingDialogs dialogs;
  ui::CountingProgress progress;
  replenishment::HandoffResult result;
  double total = 0;
  double best = 1e9;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    replenishment::HandoffContext context{grid,     "11.111.111/0001-11", "1", tables,
                                          progress, dialogs,              windows};
    result = replenishment::GerarOrcamento(context);
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    total += s;
    best = std::min(best, s);
    state.SetIterationTime(s);
  }
  if (result.outcome != replenishment::HandoffOutcome::Written) {
    state.SkipWithError("nothing written");
  }
  figures.best = best;
  figures.mean = total / static_cast<double>(state.iterations());
  figures.item_bytes = fs::file_size(result.item_file);
  figures.colour_bytes = fs::file_size(result.colour_file);
  figures.items = result.items;
  figures.colour_rows = result.colour_rows;
  state.counters["items"] = static_cast<double>(result.items);
  state.counters["colour_rows"] = static_cast<double>(result.colour_rows);
  fs::remove_all(windows);
}
BENCHMARK(BM_Handoff)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf(
      "\n%d grid rows, %zu items, %zu colour rows: mean %.3f s, best %.3f s (target <= 0.25 s)\n"
      "rep_item_ped.xml %ju bytes, rep_cor_ped.xml %ju bytes\n",
      kGridRows, figures.items, figures.colour_rows, figures.mean, figures.best,
      figures.item_bytes, figures.colour_bytes);
  return 0;
}
