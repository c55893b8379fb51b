// reposicao: the replenishment computation and its helpers from the shell.
//
//   reposicao processar --filial N --inicio dd/mm/aaaa --fim dd/mm/aaaa
//                       [--descontar] [--tipo N] [--tsv] [--config ARQUIVO]
//   reposicao excel resumido|completo --filial N --inicio dd/mm/aaaa --fim dd/mm/aaaa
//                       [--descontar] [--tipo N] [--saida CAMINHO] [--config ARQUIVO]
//   reposicao orcamento (the options of processar) [--sim]
//   reposicao grade --produto CODIGO (the options of processar)
//   reposicao documentos --produto CODIGO --tamanho T --cor N
//                        --coluna vendas|devolucoes|envios (the options of processar)
//   reposicao embaralhar [TEXTO|-] [--config ARQUIVO]   (the text from stdin)
//   reposicao filiais [--tsv] [--config ARQUIVO]
//   reposicao distribuir --filiais 1,3,5|todas --inicio dd/mm/aaaa --fim dd/mm/aaaa
//                       [--descontar] [--tipo N] [--criterio proporcional|prioridade|cobertura]
//                       [--reserva N|N%] [--minimo N]
//                       [--paralelo N] [--saida PASTA] [--tsv] [--sim] [--config ARQUIVO]
//   reposicao historico [--filial N] [--desde dd/mm/aaaa] [--tsv] [--config ARQUIVO]
//   reposicao historico --mostrar NUMERO [--tsv] | --cancelar NUMERO
//   reposicao --help
#include <iostream>
#include <optional>
#include <stdexcept>
#include <random>
#include <string>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/options.h"
#include "cli/process_guard.h"
#include "cli/secret_input.h"
#include "cli/settings_file.h"
#include "cli/stderr_dialogs.h"
#include "cli/usage.h"
#include "directory/scrambled.h"
#include "platform/env/settings.h"

namespace cli {

int Embaralhar(int argc, char** argv) {
  const Options o = Parse(argc, argv, {"config"}, {"help"});
  if (o.Has("help")) {
    std::cout << kUsage;
    return 0;
  }
  if (o.positional.size() > 1) throw UsageError("Informe um único TEXTO.");
  UseConfig(o);
  std::string text;
  if (o.positional.empty() || o.positional[0] == "-") {
    const std::optional<std::string> typed =
        ReadSecretLine("Texto a embaralhar (não aparece ao digitar): ");
    if (Interrupted()) return kExitMessage;
    if (!typed || typed->empty()) throw std::runtime_error("Nenhum texto na entrada padrão.");
    text = *typed;
  } else {
    text = o.positional[0];
  }
  std::random_device seed;
  std::mt19937 random(seed());
  std::cout << directory::ScrambleForStorage(
                   text, directory::ScrambleFactor(env::CurrentSettings()), random)
            << '\n';
  return 0;
}

}  // namespace cli

namespace {

int Dispatch(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  try {
    if (command == "--help" || command == "-h" || command == "ajuda") {
      std::cout << cli::kUsage;
      return 0;
    }
    if (command == "processar") return cli::Processar(argc, argv);
    if (command == "orcamento") return cli::Orcamento(argc, argv);
    if (command == "embaralhar") return cli::Embaralhar(argc, argv);
    if (command == "excel") return cli::Excel(argc, argv);
    if (command == "grade") return cli::Grade(argc, argv);
    if (command == "documentos") return cli::Documentos(argc, argv);
    if (command == "filiais") return cli::Filiais(argc, argv);
    if (command == "distribuir") return cli::Distribuir(argc, argv);
    if (command == "historico") return cli::Historico(argc, argv);
    throw cli::UsageError(command.empty() ? "Informe um subcomando."
                                          : "Subcomando desconhecido: " + command + ".");
  } catch (const cli::UsageError& e) {
    std::cerr << e.what() << '\n' << cli::kUsageHint << '\n';
    return cli::kExitUsage;
  } catch (const std::exception& e) {
    cli::PrintMessage(e.what());
    return cli::kExitMessage;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything opens a descriptor or starts a thread.
  cli::ProcessGuard process;
  return process.Finish(Dispatch(argc, argv));
}
