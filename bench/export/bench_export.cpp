// The whole export of a 20,000 x 10 grid (4 text and 6 quantity columns,
// title and subtitle, borders, shading, column pictures), workbook file
// written, against a plain libxlsxwriter program writing the same cells with
// the same formats and widths. Both print their mean time per run at the end,
// side by side. Target: export <= 1.3 x plain.
// The same at 250,000 rows (the full report of a large branch), each in a
// process of its own so that its peak memory is its own: the peak above the
// process at the start and the time. Targets: peak <= 1.2 x plain, time
// <= 1.3 x plain.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "export/exporter.h"
#include "mean.h"
#include "process_memory.h"
#include "platform/memtable/memtable.h"
#include "platform/spreadsheet/workbook.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/progress.h"
// Last: it defines a RANGE macro of its own.
#include <xlsxwriter.h>

namespace {
namespace fs = std::filesystem;

constexpr int kRows = 20000;
// The order is shared: Quantity takes the index as q, and WritePlain puts entry q in column 4 + q,
// so kSpec and the captions there must list the quantities in this same order.
constexpr const char* kQuantities[] = {"ORC_VENDA", "DEVOLUCAO", "JA_ENVIADO",
                                       "ENVIAR",    "ESTOQUE",   "POSSIV"};
constexpr const char* kSpec =
    "CODIGO=>'Código' NOME=>'Produto' NOME_COR=>'Nome da Cor' TAMANHO=>'TAM' "
    "ORC_VENDA=>'Orç.Venda[#,##0]' DEVOLUCAO=>'Devolução[#,##0]' JA_ENVIADO=>'Já Enviado[#,##0]' "
    "ENVIAR=>'ENVIAR[#,##0]' ESTOQUE=>'Estoque[#,##0]' POSSIV=>'Saldo à Enviar[#,##0]' ";

using bench::Mean;
// Filled run by run by BM_Export and BM_Plain, and read by main once the benchmarks have finished.
Mean exported, plain;

// The folder is made on the first call and the same path returned afterwards. The process id in
// its name keeps two benchmark runs apart; main deletes it at the end.
fs::path Folder() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("rep-bench-export-" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
  return dir;
}

// Integer division gives four successive rows one product: rows 4 to 7 all get G10001. Within the
// four, Colour and Size run through um/P, um/M, dois/P, dois/M, so no two rows of a product are
// alike.
std::string Code(int i) { return "G" + std::to_string(10000 + i / 4); }
std::string Name(int i) { return "Produto de teste número " + std::to_string(i / 4); }
const char* Colour(int i) { return i % 4 < 2 ? "Cor um" : "Cor dois"; }
const char* Size(int i) { return i % 2 == 0 ? "P" : "M"; }
// Row 100, quantity 2 gives 3 * 0.25 + 3.0 = 3.75. Many values have a fraction, which the format
// #,##0 rounds on display only.
double Quantity(int i, int q) { return (i % 97) * 0.25 + q * 1.5; }

void FillGrid(memtable::Table& grid, int rows) {
  grid.CreateDataSet();
  for (int i = 0; i < rows; ++i) {
    grid.Append();
    grid.Set("CODIGO", Code(i));
    grid.Set("NOME", Name(i));
    grid.Set("NOME_COR", std::string(Colour(i)));
    grid.Set("TAMANHO", std::string(Size(i)));
    for (int q = 0; q < 6; ++q) grid.Set(kQuantities[q], Quantity(i, q));
    grid.Post();
  }
}

// The names here must agree with those FillGrid sets and kSpec selects.
std::vector<memtable::FieldDef> GridDefs() {
  std::vector<memtable::FieldDef> defs = {
      {"CODIGO", memtable::FieldType::String, 14, false, "", ""},
      {"NOME", memtable::FieldType::String, 60, false, "", ""},
      {"NOME_COR", memtable::FieldType::String, 30, false, "", ""},
      {"TAMANHO", memtable::FieldType::String, 5, false, "", ""}};
  for (const char* q : kQuantities) {
    defs.push_back({q, memtable::FieldType::Float, 0, false, "", "#,##0.###"});
  }
  return defs;
}

memtable::Table& Grid() {
  static memtable::Table grid("cds3", GridDefs());
  // The comma expression makes FillGrid part of a static's initialisation, so the rows are added
  // once however often Grid is called.
  static const bool filled = (FillGrid(grid, kRows), true);
  (void)filled;
  return grid;
}

// The whole export of the grid into the folder; the file written.
fs::path Export(memtable::Table& grid) {
  ui::RecordingDialogs dialogs;
  ui::CountingProgress progress;
  spreadsheet::WorkbookOptions options;
  options.folder = Folder();
  options.viewer = "none";
  fs::path written;
  // The path of the written file comes back only through this callback. If it is not called,
  // written stays empty, which both callers treat as a failed export.
  options.saved = [&](const fs::path& p) { written = p; };
  const auto outcome = exporting::ExportToSpreadsheet(
      {.Table = grid,
       .Framed = "S",
       .Progress = &progress,
       .Title = "Reposição de Estoque",
       .Subtitle = "Filial 3 - Período de: 01/03/2024 até 31/03/2024",
       .ColumnSpec = kSpec,
       .TitleColumn = 2,
       .Striped = "S",
       .ColumnCount = 10,
       .PageSetup = true},
      {dialogs, spreadsheet::WorkbookFactory(options)});
  if (outcome != exporting::ExportOutcome::Shown) return {};
  return written;
}

void BM_Export(benchmark::State& state) {
  memtable::Table& grid = Grid();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const fs::path written = Export(grid);
    // The time is taken before the check and the deletion, so neither counts in the mean.
    exported.Add(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (written.empty()) state.SkipWithError("export failed");
    fs::remove(written);
  }
}

// The same workbook written directly: the formats made once, every cell
// written once with its format, the widths set.
bool WritePlain(const fs::path& file, int rows) {
  {
    // The workbook owns the worksheet and every format made below; workbook_close releases them
    // all, so none is freed singly.
    lxw_workbook* wb = workbook_new(file.c_str());
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Plan1");
    lxw_format* title = workbook_add_format(wb);
    format_set_bold(title);
    format_set_font_size(title, 14);
    lxw_format* subtitle = workbook_add_format(wb);
    format_set_bold(subtitle);
    format_set_font_size(subtitle, 12);
    lxw_format* header = workbook_add_format(wb);
    format_set_bold(header);
    format_set_border(header, LXW_BORDER_THIN);
    // Index 0 is the unshaded style and 1 the shaded one. Both get borders, and only index 1 gets
    // the grey fill.
    lxw_format* text[2];
    lxw_format* number[2];
    for (int shaded = 0; shaded < 2; ++shaded) {
      text[shaded] = workbook_add_format(wb);
      format_set_border(text[shaded], LXW_BORDER_THIN);
      number[shaded] = workbook_add_format(wb);
      format_set_border(number[shaded], LXW_BORDER_THIN);
      format_set_num_format(number[shaded], "#,##0");
      if (shaded) {
        for (lxw_format* f : {text[1], number[1]}) {
          format_set_pattern(f, LXW_PATTERN_SOLID);
          format_set_bg_color(f, 0xEBEBEB);
        }
      }
    }
    // libxlsxwriter counts rows and columns from 0, so this is cell B1. Row index 2 stays empty,
    // the header is at 3 and the data starts at 4.
    worksheet_write_string(ws, 0, 1, "Reposição de Estoque", title);
    worksheet_write_string(ws, 1, 1, "Filial 3 - Período de: 01/03/2024 até 31/03/2024", subtitle);
    worksheet_write_string(ws, 0, 9, "31/03/2024", nullptr);
    worksheet_write_string(ws, 1, 9, "14:00:00", nullptr);
    const char* captions[] = {"Código",    "Produto",       "Nome da Cor", "TAM",
                              "Orç.Venda", "Devolução",     "Já Enviado",  "ENVIAR",
                              "Estoque",   "Saldo à Enviar"};
    for (int j = 0; j < 10; ++j)
      worksheet_write_string(ws, 3, static_cast<lxw_col_t>(j), captions[j], header);
    for (int i = 0; i < rows; ++i) {
      const auto row = static_cast<lxw_row_t>(4 + i);
      // Shading starts with the first data row: i = 0 gives 1, i = 1 gives 0.
      const int shaded = i % 2 == 0 ? 1 : 0;
      // The temporary string lives only until the call returns; that is enough because
      // libxlsxwriter keeps its own copy.
      worksheet_write_string(ws, row, 0, Code(i).c_str(), text[shaded]);
      worksheet_write_string(ws, row, 1, Name(i).c_str(), text[shaded]);
      worksheet_write_string(ws, row, 2, Colour(i), text[shaded]);
      worksheet_write_string(ws, row, 3, Size(i), text[shaded]);
      for (int q = 0; q < 6; ++q) {
        worksheet_write_number(ws, row, static_cast<lxw_col_t>(4 + q), Quantity(i, q),
                               number[shaded]);
      }
    }
    for (int j = 0; j < 10; ++j) {
      worksheet_set_column(ws, static_cast<lxw_col_t>(j), static_cast<lxw_col_t>(j), 12, nullptr);
    }
    // The reports' page set-up.
    worksheet_set_landscape(ws);
    // One page wide and, by the 0, as many pages tall as the rows need.
    worksheet_fit_to_pages(ws, 1, 0);
    worksheet_repeat_rows(ws, 0, 3);
    worksheet_freeze_panes(ws, 4, 0);
    // The last data row is 4 + (rows - 1) = 3 + rows, so 20,000 rows end at index 20003. Column 9
    // is the last quantity.
    worksheet_autofilter(ws, 3, 0, static_cast<lxw_row_t>(3 + rows), 9);
    // The file is put together and written here, so this call must stay inside the measured time.
    // It also frees wb, which must not be used afterwards.
    return workbook_close(wb) == LXW_NO_ERROR;
  }
}

void BM_Plain(benchmark::State& state) {
  const fs::path file = Folder() / "plain.xlsx";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!WritePlain(file, kRows)) state.SkipWithError("plain write failed");
    plain.Add(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    fs::remove(file);
  }
}

// ---- 250,000 rows, each write in a process of its own.

constexpr int kLargeRows = 250000;

using bench::ProcessKb;

// Sent through a pipe as raw bytes, so it must stay trivially copyable: no strings, containers or
// pointers into the child.
struct ChildFigures {
  double seconds = 0;
  long peak_kb = 0;  // above the child's start
  bool ok = false;
};

// Runs work in a child process: its time and its peak memory above what it
// had when it started (the parent's pages, the grid among them).
template <typename F>
ChildFigures InChild(F work) {
  int fds[2];
  // Starts with ok false, so a failed pipe or fork is reported as a failed run.
  ChildFigures figures;
  if (::pipe(fds) != 0) return figures;
  // The child sees the parent's memory copy-on-write: it can read a filled grid without building
  // it, and nothing it changes reaches the parent.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    // On Linux, writing 5 resets the peak (VmHWM) to the present resident size. The temporary
    // stream is closed at the end of the statement, so the reset is done before rest is read.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long rest = ProcessKb("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    ChildFigures f;
    f.ok = work();
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // With 300,000 kB at rest and a high mark of 420,000 kB, the child reports 120,000 kB.
    f.peak_kb = ProcessKb("VmHWM:") - rest;
    // The few bytes fit in the pipe's buffer, so the child need not wait for the reader. It then
    // leaves by _exit, which skips static destructors and does not flush stdio buffers copied from
    // the parent.
    [[maybe_unused]] const auto n = ::write(fds[1], &f, sizeof f);
    ::_exit(0);
  }
  ::close(fds[1]);
  if (pid > 0) {
    // Blocks until the child has written or ended. The parent has closed its own write end, so a
    // child that dies early gives end of file and a short read instead of a hang.
    if (::read(fds[0], &figures, sizeof figures) != static_cast<ssize_t>(sizeof figures)) {
      figures.ok = false;
    }
    ::waitpid(pid, nullptr, 0);
  }
  ::close(fds[0]);
  return figures;
}

// The time is averaged over the runs, but the peak is the highest of them.
struct LargeFigures {
  Mean seconds;
  long peak_kb = 0;
};
LargeFigures large_export, large_plain;

void BM_LargeExport(benchmark::State& state) {
  static memtable::Table grid("cds3", GridDefs());
  // Filled in the parent before any fork, so building the grid counts neither in the child's time
  // nor in its memory above the start.
  if (!grid.Active()) FillGrid(grid, kLargeRows);
  for (auto _ : state) {
    const ChildFigures f = InChild([&] {
      // The path is known only in the child, so the file is deleted there, within the measured
      // work. BM_LargePlain does the same, which keeps the two times comparable.
      const fs::path written = Export(grid);
      fs::remove(written);
      return !written.empty();
    });
    if (!f.ok) state.SkipWithError("export failed");
    large_export.seconds.Add(f.seconds);
    large_export.peak_kb = std::max(large_export.peak_kb, f.peak_kb);
    // Reports the child's own time, as UseManualTime requires; the parent's clock would also count
    // the fork and the wait.
    state.SetIterationTime(f.seconds);
  }
}

void BM_LargePlain(benchmark::State& state) {
  const fs::path file = Folder() / "plain_large.xlsx";
  for (auto _ : state) {
    const ChildFigures f = InChild([&] {
      const bool ok = WritePlain(file, kLargeRows);
      fs::remove(file);
      return ok;
    });
    if (!f.ok) state.SkipWithError("plain write failed");
    large_plain.seconds.Add(f.seconds);
    large_plain.peak_kb = std::max(large_plain.peak_kb, f.peak_kb);
    state.SetIterationTime(f.seconds);
  }
}

// Google Benchmark runs these in order of registration by default, so BM_LargePlain forks before
// the large grid exists in the parent.
BENCHMARK(BM_Plain)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LargePlain)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_LargeExport)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Grid();
  benchmark::RunSpecifiedBenchmarks();
  std::printf("\n%-8s %12s %12s %10s\n", "rows", "(a) export", "(b) plain", "(a) / (b)");
  // A filter on the command line can leave out BM_Plain; its mean is then 0 and the ratio is
  // printed as 0 instead of dividing by it.
  std::printf("%-8d %11.3fs %11.3fs %10.2f\n", kRows, exported.Value(), plain.Value(),
              plain.Value() > 0 ? exported.Value() / plain.Value() : 0);
  std::printf("target: (a) / (b) <= 1.3; means of the runs\n");
  // Printed only when both large measures ran, since each figure is a comparison of the two.
  if (large_plain.seconds.runs > 0 && large_export.seconds.runs > 0) {
    const double mb_export = static_cast<double>(large_export.peak_kb) / 1024;
    const double mb_plain = static_cast<double>(large_plain.peak_kb) / 1024;
    std::printf("\n%d rows, each write in a process of its own:\n", kLargeRows);
    std::printf("  peak memory: export %.1f MB, plain %.1f MB: %.2f x; target <= 1.2 x\n",
                mb_export, mb_plain, mb_plain > 0 ? mb_export / mb_plain : 0);
    std::printf("  time: export %.3fs, plain %.3fs: %.2f x; target <= 1.3 x (means)\n",
                large_export.seconds.Value(), large_plain.seconds.Value(),
                large_plain.seconds.Value() > 0
                    ? large_export.seconds.Value() / large_plain.seconds.Value()
                    : 0);
  }
  benchmark::Shutdown();
  std::filesystem::remove_all(Folder());
  return 0;
}
