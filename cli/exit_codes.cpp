/*
 * Builds the two error texts as plain strings, leaving printing to the caller; any signal but
 * SIGINT is named SIGTERM.
 */
#include "cli/exit_codes.h"

#include <signal.h>

#include "platform/env/system_reason.h"

namespace cli {

std::string InterruptMessage(int sig) {
  return std::string("Execução interrompida pelo sinal ") + (sig == SIGINT ? "SIGINT" : "SIGTERM") +
         ".";
}

std::string StdoutFailedMessage(int error) {
  return "Não foi possível gravar a saída padrão: " + env::SystemReason(error);
}

}  // namespace cli
