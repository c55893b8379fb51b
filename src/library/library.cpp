// DLL_Reposicao_Estoque: what runs when a host loads the library, its one
// export ShowDLLForm and the teardown after the screen closes.
#include <unistd.h>

#include <QApplication>
#include <QThread>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "data_module/UDatabase.h"
#include "platform/env/display.h"
#include "platform/env/files.h"
#include "platform/env/folders.h"
#include "replenishment/screen/UReposicao.h"

// The barcode library resource, embedded at build time from REP_ZINT_FILE.
asm(".section .rodata\n"
    ".balign 16\n"
    ".hidden rep_zint_dll_begin\n"
    "rep_zint_dll_begin:\n"
    ".incbin \"" REP_ZINT_FILE
    "\"\n"
    ".hidden rep_zint_dll_end\n"
    "rep_zint_dll_end:\n"
    ".previous\n");
extern "C" const char rep_zint_dll_begin[];
extern "C" const char rep_zint_dll_end[];

namespace {

namespace fs = std::filesystem;

struct LibraryState {
  std::unique_ptr<shell::TDados> data_module;
  bool screen_created = false;  // set once and never reset: one showing per load
};

constexpr const char* kOffGuiThread =
    "DLL_Reposicao_Estoque: ShowDLLForm foi chamada fora da linha de execução da interface do "
    "programa; a tela não foi mostrada.";

LibraryState& State() {
  static LibraryState state;
  return state;
}

std::string_view ZintResource() {
  return {rep_zint_dll_begin, static_cast<std::size_t>(rep_zint_dll_end - rep_zint_dll_begin)};
}

// "zint.dll" in the system folder, written when missing; a file of that
// name is left as it is, whatever it holds.
void WriteBarcodeLibrary() {
  const fs::path folder = env::SystemFolderPath();
  const fs::path file = folder / "zint.dll";
  std::error_code ec;
  if (fs::exists(fs::symlink_status(file, ec))) return;
  // The default folder lives under the user's data folder and may not exist
  // yet, as the Windows system folder always does.
  fs::create_directories(folder, ec);
  env::WriteFileWhole(file, ZintResource());
}

__attribute__((constructor)) void LoadLibrary() {
  try {
    WriteBarcodeLibrary();
  } catch (const std::exception& e) {
    // The load ends here: no data module, and ShowDLLForm shows nothing.
    std::fprintf(stderr, "DLL_Reposicao_Estoque: %s\n", e.what());
    return;
  }
  try {
    State().data_module = std::make_unique<shell::TDados>();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "DLL_Reposicao_Estoque: %s\n", e.what());
    return;
  }
  try {
    State().data_module->Database1.Open();
  } catch (...) {
    // Swallowed: the first query opens the store on demand and reports there.
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void ShowDLLForm(std::uint32_t /*unused*/,
                                                                   std::int32_t host_value) {
  LibraryState& state = State();
  if (state.screen_created || !state.data_module) return;
  // Widgets live on the thread of the application's event loop (without an
  // application, the one ours will have: the process's first); elsewhere
  // they crash the host.
  const QCoreApplication* const running = QCoreApplication::instance();
  if (running != nullptr ? QThread::currentThread() != running->thread()
                         : ::gettid() != ::getpid()) {
    std::fprintf(stderr, "%s\n", kOffGuiThread);
    return;
  }

  // A host without a Qt application gets one for the showing.
  static int argc = 1;
  static char name[] = "DLL_Reposicao_Estoque";
  static char* argv[] = {name, nullptr};
  std::unique_ptr<QApplication> own_application;
  if (QCoreApplication::instance() == nullptr) {
    // Qt would end the host's process without a display.
    if (!env::DisplayAvailable()) {
      std::fprintf(stderr, "%s\n", env::kNoDisplay);
      return;
    }
    own_application = std::make_unique<QApplication>(argc, argv);
  } else if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    std::fprintf(stderr, "DLL_Reposicao_Estoque: o programa não tem uma aplicação de janelas.\n");
    return;
  }

  state.screen_created = true;
  auto screen = std::make_unique<replenishment::TSimulaVenda>(
      *state.data_module,
      replenishment::ScreenFolders{fs::current_path(), env::WindowsFolderPath()});
  state.data_module->HostValue = host_value;
  screen->exec();
  screen->EndRunNow();  // no thread may outlive the showing
  state.data_module->Database1.Close();
  state.data_module.reset();
  screen.reset();
}
