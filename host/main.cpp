// reposicao-host: stands in for the store-management program. It loads the
// library, calls ShowDLLForm as the host does and says how the showing
// ended; then it reads the quotation the screen handed off, if any.
//
//   reposicao-host [--biblioteca ARQUIVO] [--sem-qt] [--fechar-apos MS]
//                  [--tour PASTA] [--duas-vezes] [--valor N] [--so-carregar]
//                  [--recarregar] [--outra-linha]
#include <dlfcn.h>

#include <QApplication>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/import/quotation_import.h"
#include "platform/env/display.h"
#include "platform/env/folders.h"
#include "platform/env/settings.h"
#include "replenishment/handoff/handoff_files.h"
#include "tour.h"

namespace {

using ShowDLLFormFn = void (*)(std::uint32_t, std::int32_t);

constexpr const char* kUsage =
    "Uso: reposicao-host [opções]\n"
    "  --biblioteca ARQUIVO  a biblioteca a carregar (padrão: a construída)\n"
    "  --sem-qt              não cria a aplicação Qt (a biblioteca cria a sua)\n"
    "  --fechar-apos MS      fecha a tela depois de MS milissegundos\n"
    "  --tour PASTA          percorre a tela e salva figuras em PASTA\n"
    "  --duas-vezes          chama ShowDLLForm duas vezes\n"
    "  --valor N             segundo argumento de ShowDLLForm (padrão 0)\n"
    "  --so-carregar         carrega a biblioteca sem chamar ShowDLLForm\n"
    "  --outra-linha         chama ShowDLLForm de uma linha de execução que não é a\n"
    "                        da interface (a biblioteca recusa)\n"
    "  --recarregar          descarrega a biblioteca, carrega-a de novo e repete\n";

struct Options {
  std::string library = REP_LIBRARY_PATH;
  bool without_qt = false;
  int close_after_ms = -1;
  std::string tour;
  bool twice = false;
  bool load_only = false;
  bool reload = false;
  bool other_thread = false;
  std::int32_t value = 0;
};

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error("Falta o valor de " + arg + ".");
      return argv[++i];
    };
    if (arg == "--biblioteca") {
      o.library = value();
    } else if (arg == "--sem-qt") {
      o.without_qt = true;
    } else if (arg == "--fechar-apos") {
      o.close_after_ms = std::stoi(value());
    } else if (arg == "--tour") {
      o.tour = value();
    } else if (arg == "--duas-vezes") {
      o.twice = true;
    } else if (arg == "--valor") {
      o.value = static_cast<std::int32_t>(std::stol(value()));
    } else if (arg == "--so-carregar") {
      o.load_only = true;
    } else if (arg == "--recarregar") {
      o.reload = true;
    } else if (arg == "--outra-linha") {
      o.other_thread = true;
    } else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      std::exit(0);
    } else {
      throw std::runtime_error("Opção desconhecida: " + arg + ".");
    }
  }
  if (o.without_qt && !o.tour.empty()) {
    throw std::runtime_error("--sem-qt não se combina com --tour.");
  }
  return o;
}

// Owns one dlopen handle and releases it at the end of its scope. It cannot be copied, since two
// owners would close the same handle twice; a null handle, left by a failed load, is skipped.
struct Library {
  void* handle = nullptr;
  Library() = default;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  ~Library() {
    if (handle != nullptr) dlclose(handle);
  }
};

long long Milliseconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// --fechar-apos: closes the screen after ms. Without an application of ours
// the library makes its own inside ShowDLLForm; the close is handed to its
// event loop once it runs.
class ScreenCloser {
 public:
  ScreenCloser(int ms, bool own_application) {
    if (ms < 0) return;
    if (own_application) {
      host::CloseScreenAfter(ms);
      return;
    }
    thread_ = std::thread([ms, this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      for (int tries = 0; tries < 100 && !returned_; ++tries) {
        if (QCoreApplication* app = QCoreApplication::instance()) {
          QMetaObject::invokeMethod(
              app, [] { host::CloseScreen(); }, Qt::QueuedConnection);
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
  }
  // ShowDLLForm returned: nothing left to close.
  void Returned() { returned_ = true; }
  ~ScreenCloser() {
    Returned();
    if (thread_.joinable()) thread_.join();
  }
  ScreenCloser(const ScreenCloser&) = delete;
  ScreenCloser& operator=(const ScreenCloser&) = delete;

 private:
  std::atomic<bool> returned_{false};
  std::thread thread_;
};

// Loads the library (twice with --recarregar) and calls ShowDLLForm as the
// options ask, saying how long each showing took. False, with the message
// shown, when the library cannot be loaded.
bool ShowScreens(const Options& options, bool own_application) {
  const int loads = options.reload ? 2 : 1;
  const int calls = options.load_only ? 0 : options.twice ? 2 : 1;
  int call = 0;
  for (int load = 1; load <= loads; ++load) {
    Library library;
    library.handle = dlopen(options.library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library.handle == nullptr) {
      std::cerr << "Não foi possível carregar a biblioteca: " << dlerror() << '\n';
      return false;
    }
    const auto show = reinterpret_cast<ShowDLLFormFn>(dlsym(library.handle, "ShowDLLForm"));
    if (show == nullptr) {
      std::cerr << "A biblioteca não exporta ShowDLLForm.\n";
      return false;
    }
    for (int in_load = 1; in_load <= calls; ++in_load) {
      ++call;
      ScreenCloser closer(options.close_after_ms, own_application);
      const auto start = std::chrono::steady_clock::now();
      if (options.other_thread) {
        std::thread([&] { show(0, options.value); }).join();
      } else {
        show(0, options.value);
      }
      closer.Returned();
      std::cout << "ShowDLLForm (chamada " << call << ") retornou depois de "
                << Milliseconds(std::chrono::steady_clock::now() - start) << " ms.\n";
    }
  }
  return true;
}

// What the screen handed off, as the store-management program imports it;
// the exit code.
int ImportHandoff() {
  const std::filesystem::path folder = env::WindowsFolderPath() / replenishment::kHandoffFolder;
  hostimport::ImportOptions import_options;
  try {
    import_options = hostimport::ImportOptions::FromSettings(env::CurrentSettings());
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  const hostimport::Quotation quotation = hostimport::ReadQuotation(folder, import_options);
  if (quotation.NoneGenerated()) {
    std::cout << "Nenhum orçamento foi gerado.\n";
    return 0;
  }
  std::cout << "Orçamento recebido de " << folder.string() << ":\n";
  hostimport::PrintQuotation(quotation, std::cout);
  return quotation.Usable() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  try {
    options = Parse(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n\n" << kUsage;
    return 2;
  }

  // Qt ends the process when it finds no display; say so instead. Without
  // an application of ours, the library's ShowDLLForm says it.
  if (!options.without_qt && !env::DisplayAvailable()) {
    std::cerr << env::kNoDisplay << '\n';
    return 1;
  }
  std::unique_ptr<QApplication> application;
  if (!options.without_qt) application = std::make_unique<QApplication>(argc, argv);

  std::vector<std::string> pictures;
  if (!options.tour.empty()) {
    std::filesystem::create_directories(options.tour);
    host::StartTour(options.tour, pictures);
  }

  if (!ShowScreens(options, application != nullptr)) return 1;
  for (const std::string& p : pictures) std::cout << "Figura: " << p << '\n';
  return options.load_only ? 0 : ImportHandoff();
}
