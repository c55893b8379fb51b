// The screen's speed, on the offscreen platform:
//   grid         a 50,000-row grid: filling the model as a run fills cds3,
//                scrolling to the last row, painting the visible cells
//                (target: each under 200 ms)
//   show step    FormShow on the demo data: branch list from the central
//                directory, sale types, saved choices (target: under 300 ms)
//   run          "Processar" on the demo data through the screen, its work
//                on a thread of its own, against the computation called
//                directly (target: under 50 ms more); while a run is held
//                in a phase, a paint and a timer event handled (target:
//                under 200 ms); "Cancelar" on a run that does not answer
//                until the screen is given back (target: under 2,000 ms)
// The demo data are built (or reused) with scripts/demo-data.sh under
// build's bench folder; its server is stopped at the end.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "data_module/UDatabase.h"
#include "platform/env/settings.h"
#include "platform/ui/dialogs.h"
#include "replenishment/grid/grid_model.h"
#include "replenishment/rules/tables.h"
#include "replenishment/run/computation_steps.h"
#include "replenishment/screen/UReposicao.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Report(const char* what, double ms, double target) {
  std::printf("%-40s %9.1f ms   (alvo < %.0f ms: %s)\n", what, ms, target,
              ms < target ? "ok" : "ACIMA");
}

void BenchGrid() {
  shell::TDados dados;
  ui::RecordingDialogs dialogs;
  replenishment::TSimulaVenda screen(dados, {fs::temp_directory_path(), fs::temp_directory_path()},
                                     &dialogs);
  screen.show();
  QApplication::processEvents();
  auto& grid = screen.cds3;
  constexpr int kRows = 50000;

  const auto fill_start = Clock::now();
  grid.Close();
  grid.CreateDataSet();
  for (int i = 0; i < kRows; ++i) {
    grid.Append();
    grid.Set("CODIGO", "789451200" + std::to_string(1000 + i % 9000));
    grid.Set("NOME", std::string("Camiseta Básica Algodão ") + std::to_string(i));
    grid.Set("NOME_COR", std::string("Azul Marinho"));
    grid.Set("TAMANHO", std::string(i % 2 ? "G" : "M"));
    grid.Set("ORC_VENDA", 3.0 + i % 7);
    grid.Set("DEVOLUCAO", 1.0);
    grid.Set("JA_ENVIADO", 0.5);
    grid.Set("ENVIAR", 1.5 + i % 7);
    grid.Set("ESTOQUE", static_cast<double>(i % 11) - 2);
    grid.Set("POSSIV", 1.0);
    grid.Set("COD_COR", std::string("AZ"));
    grid.Set("COR", i % 18);
    grid.Post();
  }
  const auto filled = Clock::now();
  screen.GridModelOf().ShowAppendedRows();
  QApplication::processEvents();
  const auto shown = Clock::now();

  const auto scroll_start = Clock::now();
  screen.DBGrid1->scrollToBottom();
  QApplication::processEvents();
  const auto scrolled = Clock::now();

  const auto paint_start = Clock::now();
  const QPixmap picture = screen.DBGrid1->viewport()->grab();
  const auto painted = Clock::now();
  if (picture.isNull()) std::printf("grade: nada pintado\n");

  std::printf("grade de %d linhas (tabela preenchida em %.1f ms)\n", kRows,
              Ms(filled - fill_start));
  Report("  modelo acompanha a tabela", Ms(shown - filled), 200);
  Report("  rolar até a última linha", Ms(scrolled - scroll_start), 200);
  Report("  pintar as células visíveis", Ms(painted - paint_start), 200);
  screen.close();
}

// Builds or reuses the demo data and points the process at them.
bool UseDemoData(const fs::path& folder) {
  const std::string command = std::string("REPOSICAO_BIN='") + REP_CLI_BIN + "' '" +
                              REP_SCRIPTS_DIR + "/demo-data.sh' --keep-server '" + folder.string() +
                              "' >/dev/null";
  if (std::system(command.c_str()) != 0) return false;
  std::ifstream env_file(folder / "demo.env");
  for (std::string line; std::getline(env_file, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) setenv(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str(), 1);
  }
  env::SetCurrentSettings(env::Settings::LoadFile(std::getenv("REPOSICAO_CONFIG")));
  return true;
}

void BenchShowStep(const fs::path& folder) {
  // The first showing pays for connecting the store; a host loads the
  // library (and so the store connection) before the user asks for the
  // screen, so the measure is of a data module whose store is open.
  for (int round = 0; round < 3; ++round) {
    shell::TDados dados;
    try {
      dados.Database1.Open();
    } catch (const std::exception& e) {
      std::printf("loja: %s\n", e.what());
      return;
    }
    ui::RecordingDialogs dialogs;
    replenishment::TSimulaVenda screen(dados, {folder / "work", folder / "windows"}, &dialogs);
    const auto start = Clock::now();
    screen.show();  // FormShow runs here
    const auto shown = Clock::now();
    for (const std::string& text : dialogs.Texts()) std::printf("mensagem: %s\n", text.c_str());
    if (round == 2) {
      std::printf("etapa de exibição nos dados da demonstração (%d filiais)\n",
                  screen.cds1.Active() ? static_cast<int>(screen.cds1.RecordCount()) : 0);
      Report("  FormShow", Ms(shown - start), 300);
    }
    screen.close();
  }
}

// Branch 2, the last 30 days, shipments deducted: the demo's fullest grid.
void ChooseDemoRun(replenishment::TSimulaVenda& screen) {
  screen.cds2.Set("empresa", 2);
  screen.ShowChoices();
  screen.dt1->setDate(QDate::currentDate().addDays(-30));
  screen.dt2->setDate(QDate::currentDate());
  screen.CheckBox1->setChecked(true);
}

void WaitForRunEnd(replenishment::TSimulaVenda& screen) {
  while (screen.RunGoing()) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Holds the thread of the screen's runs at one step, as a server that does
// not answer would.
class StepHold final : public replenishment::steps::StepObserver {
 public:
  StepHold(replenishment::TSimulaVenda& screen, replenishment::steps::Step at)
      : screen_(screen), at_(at) {
    screen_.ObserveRunSteps(this);
  }
  ~StepHold() { screen_.ObserveRunSteps(nullptr); }  // once the run has ended
  void Reached(replenishment::steps::Step step) override {
    if (step != at_) return;
    std::unique_lock lock(mutex_);
    held_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
  }
  StepHold(const StepHold&) = delete;
  StepHold& operator=(const StepHold&) = delete;
  void WaitHeld() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return held_; });
  }
  void Release() {
    const std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  replenishment::TSimulaVenda& screen_;
  const replenishment::steps::Step at_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
};

void BenchRun(const fs::path& folder) {
  shell::TDados dados;
  ui::RecordingDialogs dialogs;
  replenishment::TSimulaVenda screen(dados, {folder / "work", folder / "windows"}, &dialogs);
  screen.show();
  ChooseDemoRun(screen);

  // Warmed up once, then the best of three each way.
  double on_screen = 1e9;
  double direct = 1e9;
  for (int round = 0; round < 4; ++round) {
    const auto start = Clock::now();
    screen.BitBtn1->click();
    WaitForRunEnd(screen);
    const auto ended = Clock::now();
    memtable::Table grid("cds3", replenishment::GridFields());
    ui::RecordingDialogs direct_dialogs;
    replenishment::ProcessContext context{screen.cds1, grid, dados, direct_dialogs,
                                          folder / "work"};
    replenishment::GridSummary summary;
    const auto direct_start = Clock::now();
    replenishment::Processar(screen.ChoicesShown(), context, summary);
    const auto direct_end = Clock::now();
    if (round == 0) continue;
    on_screen = std::min(on_screen, Ms(ended - start));
    direct = std::min(direct, Ms(direct_end - direct_start));
  }
  for (const std::string& text : dialogs.Texts()) std::printf("mensagem: %s\n", text.c_str());
  std::printf("Processar nos dados da demonstração (%zu linhas): na tela %.1f ms, direto %.1f ms\n",
              screen.cds3.RecordCount(), on_screen, direct);
  Report("  acréscimo da tela", on_screen - direct, 50);

  StepHold hold(screen, replenishment::steps::Step::BranchSalesOpen);
  screen.BitBtn1->click();
  hold.WaitHeld();
  double answer = 0;
  for (int round = 0; round < 5; ++round) {
    bool ticked = false;
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(0, &screen, [&] { ticked = true; });
    screen.repaint();
    while (!ticked) QApplication::processEvents(QEventLoop::AllEvents, 5);
    answer = std::max(answer, static_cast<double>(clock.nsecsElapsed()) / 1e6);
  }
  Report("  pintura e timer durante a execução", answer, 200);

  dialogs.entries.clear();
  QElapsedTimer clock;
  clock.start();
  screen.BitBtn1->click();  // Cancelar
  while (dialogs.entries.empty()) QApplication::processEvents(QEventLoop::AllEvents, 5);
  Report("  Cancelar até a tela voltar", static_cast<double>(clock.elapsed()), 2000);
  hold.Release();
  WaitForRunEnd(screen);
  screen.close();
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const fs::path folder = fs::absolute(fs::path(argv[0]).parent_path() / "bench-demo");
  const fs::path runtime = folder.parent_path() / "bench-runtime";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 0);
  QApplication app(argc, argv);
  BenchGrid();
  if (UseDemoData(folder)) {
    BenchShowStep(folder);
    BenchRun(folder);
  } else {
    std::printf("dados da demonstração indisponíveis\n");
  }
  std::system(("'" + std::string(REP_SCRIPTS_DIR) + "/firebird-server.sh' stop '" +
               (folder / "firebird").string() + "' >/dev/null 2>&1")
                  .c_str());
  return 0;
}
