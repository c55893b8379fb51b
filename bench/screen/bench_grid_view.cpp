// The grid as a working view on 100,000 rows, on the offscreen platform,
// through the screen's own handlers:
//   sort by a text column ("Produto"), its folded keys read on the way
//                                                  (target: under 150 ms)
//   one more letter typed into the search          (target: under 50 ms)
//   the legend's count and shortfall               (target: under 20 ms)
// and, for the record, what a run pays once (reading the view, fitting the
// columns to their widest value), a sort by a number, a sort by size, the
// first letter of a search and painting the visible cells.
#include <sys/stat.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "data_module/UDatabase.h"
#include "mean.h"
#include "platform/ui/dialogs.h"
#include "replenishment/grid/grid_model.h"
#include "replenishment/grid/grid_view_model.h"
#include "replenishment/screen/UReposicao.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A target of zero or less means the figure is for the record and prints without a verdict.
// Otherwise the time must be strictly below the target: exactly 150 ms against 150 prints ACIMA.
void Report(const char* what, double ms, double target) {
  if (target > 0) {
    std::printf("%-44s %9.1f ms   (alvo < %.0f ms: %s)\n", what, ms, target,
                ms < target ? "ok" : "ACIMA");
  } else {
    std::printf("%-44s %9.1f ms\n", what, ms);
  }
}

// Drains the event queue before reading the clock, so work the step only posts, such as repaints,
// is charged to that step and not to the next one.
template <typename Step>
double Timed(Step&& step) {
  const auto start = Clock::now();
  step();
  QApplication::processEvents();
  return Ms(Clock::now() - start);
}

const char* const kProducts[] = {"Camiseta Básica Algodão", "Calça Jeans Índigo", "Bermuda Sarja",
                                 "Tênis Esportivo",         "Meia Cano Médio",    "Boné Aba Reta",
                                 "Jaqueta Couro Ecológico", "Vestido Estampado",  "Blusa Tricô",
                                 "Sandália Rasteira"};
const char* const kColours[] = {"Azul Marinho", "Preto",  "Branco", "Vermelho", "Verde Limão",
                                "Cinza Mescla", "Marrom", "Bege",   "Rosa Chá", "Amarelo Ouro"};

// Closing first lets a table that is already open be filled anew. The fixed seed gives the same
// rows in every round, so the rounds can be averaged.
void Fill(memtable::Table& grid, int rows) {
  grid.Close();
  grid.CreateDataSet();
  unsigned seed = 12345;
  // The unsigned product wraps by definition. The shift drops the low bits, which repeat quickly
  // in this kind of generator, and the mask leaves r between 0 and 65535.
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) & 0xFFFF;
  };
  for (int i = 0; i < rows; ++i) {
    const unsigned r = next();
    grid.Append();
    // The suffix stays within 100000 to 189999, so codes have equal length. With at most 65536
    // values of r, 100,000 rows must contain repeated codes.
    grid.Set("CODIGO", "78945" + std::to_string(100000 + r * 7 % 90000));
    grid.Set("NOME", std::string(kProducts[r % 10]) + " " + std::to_string(r % 997));
    grid.Set("NOME_COR", std::string(kColours[(r / 10) % 10]));
    grid.Set("TAMANHO", std::string(r % 3 == 0 ? "P" : r % 3 == 1 ? "M" : "G"));
    const double need = static_cast<double>(r % 13) - 2;
    const double stock = static_cast<double>((r / 13) % 11) - 1;
    // Keeps the row consistent: ORC_VENDA less DEVOLUCAO less JA_ENVIADO gives ENVIAR, as in 11 -
    // 1 - 0 = 10.
    grid.Set("ORC_VENDA", need + 1);
    grid.Set("DEVOLUCAO", 1.0);
    grid.Set("JA_ENVIADO", 0.0);
    grid.Set("ENVIAR", need);
    grid.Set("ESTOQUE", stock);
    // The smaller of need and stock, never below zero. For r = 1234 need is 10 and stock 5, giving
    // 5; a need of -2 or a stock of -1 gives 0.
    grid.Set("POSSIV", stock >= need ? (need > 0 ? need : 0) : (stock > 0 ? stock : 0));
    grid.Set("COD_COR", std::string("C") + std::to_string(r % 10));
    grid.Set("COR", static_cast<std::int32_t>(r % 10));
    grid.Post();
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Line buffering shows each result as it is printed, even when the output goes to a file or
  // pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  // The last argument 0 keeps a platform already chosen in the environment. This has to precede
  // QApplication, which reads it when constructed.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const fs::path runtime = fs::absolute(fs::path(argv[0]).parent_path() / "bench-runtime");
  fs::create_directories(runtime);
  // Qt expects the runtime directory to be accessible to its owner alone and warns otherwise.
  fs::permissions(runtime, fs::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 0);
  QApplication app(argc, argv);

  constexpr int kRows = 100000;
  constexpr int kRounds = 5;
  bench::Mean read, fit, text_sort, text_sort_again, number_sort, size_sort, first_letter,
      next_letter, legend, paint;
  // Each round builds a new screen, so the costs paid once per run are measured again. The screen
  // is declared last and so destroyed before the dados and dialogs it was given.
  for (int round = 0; round < kRounds; ++round) {
    shell::TDados dados;
    ui::RecordingDialogs dialogs;
    replenishment::TSimulaVenda screen(
        dados, {fs::temp_directory_path(), fs::temp_directory_path()}, &dialogs);
    screen.show();
    QApplication::processEvents();
    Fill(screen.cds3, kRows);
    read.Add(Timed([&] { screen.GridModelOf().ShowAppendedRows(); }));
    fit.Add(Timed([&] { screen.FitGridColumns(); }));
    text_sort.Add(Timed([&] { screen.DBGrid1TitleClick(1); }));
    // Must directly follow the first click on column 1: the repeated click is what reverses the
    // order.
    text_sort_again.Add(Timed([&] { screen.DBGrid1TitleClick(1); }));
    number_sort.Add(Timed([&] { screen.DBGrid1TitleClick(7); }));
    size_sort.Add(Timed([&] { screen.DBGrid1TitleClick(3); }));
    first_letter.Add(Timed([&] { screen.Edit1->setText(QStringLiteral("c")); }));
    // Set outside the timer, so the next measurement covers only the step from two letters to
    // three.
    screen.Edit1->setText(QStringLiteral("ca"));
    next_letter.Add(Timed([&] { screen.Edit1->setText(QStringLiteral("cam")); }));
    const auto& view = screen.GridViewOf();
    QString count, shortfall;
    screen.Edit1->setText(QString());  // every row shown: the most to add up
    // Handles what clearing the search left pending before the legend's clock starts.
    QApplication::processEvents();
    const auto legend_start = Clock::now();
    count = view.CountCaption();
    shortfall = view.ShortfallCaption();
    legend.Add(Ms(Clock::now() - legend_start));
    paint.Add(Timed([&] { (void)screen.DBGrid1->viewport()->grab(); }));
    if (round == kRounds - 1) {
      std::printf("grade de %d linhas: %s, falta %s\n", kRows, count.toStdString().c_str(),
                  shortfall.toStdString().c_str());
    }
    screen.close();
  }
  Report("  leitura da visão (uma vez por cálculo)", read.Value(), 0);
  Report("  colunas na largura do conteúdo (uma vez)", fit.Value(), 0);
  Report("  ordenar por \"Produto\" (texto)", text_sort.Value(), 150);
  Report("  ordenar de novo (decrescente)", text_sort_again.Value(), 0);
  Report("  ordenar por \"ENVIAR\" (número)", number_sort.Value(), 0);
  Report("  ordenar por \"TAM\" (tamanhos)", size_sort.Value(), 0);
  Report("  primeira letra da pesquisa", first_letter.Value(), 0);
  Report("  mais uma letra na pesquisa", next_letter.Value(), 50);
  Report("  contagem e falta da faixa", legend.Value(), 20);
  Report("  pintar as células visíveis", paint.Value(), 0);
  // A missed target shows only as ACIMA in the output; the exit code stays 0.
  return 0;
}
