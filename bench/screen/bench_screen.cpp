// The screen's speed, on the offscreen platform:
//   grid         a 50,000-row grid: filling the model as a run fills cds3,
//                scrolling to the last row, painting the visible cells
//                (target: each under 200 ms)
//   show step    FormShow on the demo data: branch list from the central
//                directory, sale types, saved choices (target: under 300 ms)
// The demo data are built (or reused) with scripts/demo-data.sh under
// build's bench folder; its server is stopped at the end.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QScrollBar>
#include <QTableView>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/env/settings.h"
#include "platform/ui/dialogs.h"
#include "replenishment/UReposicao.h"
#include "replenishment/grid_model.h"
#include "shell/UDatabase.h"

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
  } else {
    std::printf("dados da demonstração indisponíveis\n");
  }
  std::system(("'" + std::string(REP_SCRIPTS_DIR) + "/firebird-server.sh' stop '" +
               (folder / "firebird").string() + "' >/dev/null 2>&1")
                  .c_str());
  return 0;
}
