// Saving the packet of a full replenishment grid, and what the grid holds in
// memory: 100,000 rows with the fields of cds3.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/memtable/memtable.h"

namespace {

using memtable::FieldDef;
using memtable::FieldType;

std::vector<FieldDef> GridFields() {
  // Shorthands for a text field of a given width and for a quantity field with its display format.
  auto s = [](const char* n, int w) { return FieldDef{n, FieldType::String, w, false, "", ""}; };
  auto r = [](const char* n) { return FieldDef{n, FieldType::Float, 0, false, "", "#,##0.###"}; };
  return {s("CODIGO", 14), s("NOME", 60),    s("NOME_COR", 30),
          s("TAMANHO", 5), r("ORC_VENDA"),   r("DEVOLUCAO"),
          r("JA_ENVIADO"), r("ENVIAR"),      r("ESTOQUE"),
          r("POSSIV"),     s("COD_COR", 15), {"COR", FieldType::Integer, 0, false, "", ""}};
}

// The second number in statm is the resident size in pages: 25,600 pages of 4,096 bytes give
// 104,857,600. An unreadable file gives 0.
double ResidentBytes() {
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

void Fill(memtable::Table& grid, int rows) {
  grid.CreateDataSet();
  for (int i = 0; i < rows; ++i) {
    grid.Append();
    // Twelve successive rows share a code; row 25 gives 7891234100002. With 100,000 rows the
    // number stays at six digits, so the code has 13 characters and also fits COD_PROD in the
    // quotation tables.
    const std::string code = "7891234" + std::to_string(100000 + i / 12);
    grid.Set("CODIGO", code);
    grid.Set("NOME", "CAMISETA MANGA CURTA ALGODÃO PENTEADO " + std::to_string(i / 12));
    // The ampersand has to be escaped in XML, so two rows in three carry a character that cannot
    // be written as it stands.
    grid.Set("NOME_COR", std::string(i % 3 == 0 ? "AZUL MARINHO" : "BRANCO & PRETO"));
    grid.Set("TAMANHO", std::string(i % 2 == 0 ? "M" : "GG"));
    grid.Set("ORC_VENDA", static_cast<double>(i % 17));
    grid.Set("DEVOLUCAO", static_cast<double>(i % 3));
    grid.Set("JA_ENVIADO", i % 5 == 0 ? 1.5 : 0.0);
    // Can be negative: row 17 gives 0 - 2 - 0.25 = -2.25.
    grid.Set("ENVIAR", static_cast<double>(i % 17 - i % 3) - 0.25);
    grid.Set("ESTOQUE", static_cast<double>(i % 40) / 3);
    // Zero in one row of eleven; BM_QuotationFromGrid passes over those rows.
    grid.Set("POSSIV", static_cast<double>(i % 11));
    grid.Set("COD_COR", "C" + std::to_string(i % 300));
    grid.Set("COR", i % 300);
    grid.Post();
  }
}

void BM_SaveGridPacket(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  // The benchmark calls this function more than once; later calls reuse heap
  // that earlier ones freed, so only the first shows the real growth.
  static double rss_growth = -1;
  const double rss_before = ResidentBytes();
  memtable::Table grid("cds3", GridFields());
  Fill(grid, rows);
  // The -1 marks a growth not yet measured. The reading comes after the fill and before the first
  // save, so it leaves out what saving allocates.
  if (rss_growth < 0) rss_growth = ResidentBytes() - rss_before;

  const auto path = std::filesystem::temp_directory_path() /
                    ("bench_memtable_" + std::to_string(getpid()) + ".xml");
  for (auto _ : state) grid.SaveToFile(path);
  // Read after the loop and before the removal; every iteration saves to the same path, so this is
  // the size of one packet.
  const auto packet_bytes = std::filesystem::file_size(path);
  std::filesystem::remove(path);

  state.counters["table_MB"] = static_cast<double>(grid.AllocatedBytes()) / 1e6;
  state.counters["rss_growth_MB"] = rss_growth / 1e6;
  state.counters["packet_MB"] = static_cast<double>(packet_bytes) / 1e6;
}
BENCHMARK(BM_SaveGridPacket)->Arg(100000)->Unit(benchmark::kMillisecond);

// The quotation tables built from the whole grid: one index lookup per row
// and a detail row taking the master's key, so the time grows with the rows.
void BM_QuotationFromGrid(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  memtable::Table grid("cds3", GridFields());
  Fill(grid, rows);
  auto i = [](const char* n) { return FieldDef{n, FieldType::Integer, 0, false, "", ""}; };
  auto r = [](const char* n) { return FieldDef{n, FieldType::Float, 0, false, "", ""}; };
  auto s = [](const char* n, int w) { return FieldDef{n, FieldType::String, w, false, "", ""}; };
  // One list serves the index, the search and both sides of the master link, so the values given
  // to FindKey must follow this order.
  const std::vector<std::string> key = {"NUMERO", "TIPO", "COD_PROD", "TAMANHO"};
  std::size_t bytes = 0;
  for (auto _ : state) {
    memtable::Table item("ITEM_PED",
                         {i("NUMERO"), r("QUANT"), s("COD_PROD", 13), i("TIPO"), s("TAMANHO", 3)});
    memtable::Table colour("COR_PED", {i("NUMERO"), s("COD_PROD", 13), s("TAMANHO", 3), i("COR"),
                                       r("QUANT"), i("TIPO")});
    item.AddIndex("idx", key);
    // Links each colour row to the current item row by the four key fields, which is why the loop
    // below sets only COR and QUANT on it.
    colour.SetMaster(&item, key, key);
    item.CreateDataSet();
    colour.CreateDataSet();
    for (grid.First(); !grid.Eof(); grid.Next()) {
      const double sendable = grid.AsFloat("POSSIV");
      if (sendable <= 0) continue;
      // Rows of one code and size are added into one item. For the first code, size GG is on the
      // odd rows: row 1 appends 1, row 3 makes it 4, and rows 5, 7 and 9 bring it to 25; row 11
      // has 0 and is skipped.
      if (item.FindKey(key, {0, 1, grid.AsString("CODIGO"), grid.AsString("TAMANHO")})) {
        item.Edit();
        item.Set("QUANT", item.AsFloat("QUANT") + sendable);
      } else {
        item.Append();
        item.Set("QUANT", sendable);
        item.Set("NUMERO", 0);
        item.Set("TIPO", 1);
        item.Set("COD_PROD", grid.AsString("CODIGO"));
        item.Set("TAMANHO", grid.AsString("TAMANHO"));
      }
      // The item is posted before the colour row is appended, so that its key is complete when the
      // detail takes it.
      item.Post();
      colour.Append();
      colour.Set("COR", grid.Get("COR"));
      colour.Set("QUANT", sendable);
      colour.Post();
    }
    // Inside the loop, so turning both tables into packets is part of the measured time.
    bytes = item.SaveToString().size() + colour.SaveToString().size();
  }
  state.counters["packets_MB"] = static_cast<double>(bytes) / 1e6;
}
// Two sizes ten times apart, so that the growth of the time with the rows can be read from the
// results.
BENCHMARK(BM_QuotationFromGrid)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
