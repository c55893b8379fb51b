// The batch command's exit codes and the messages that go with them. Kept
// apart from the subcommands so that the process guard needs nothing else.
#pragma once

#include <string>

namespace cli {

inline constexpr int kExitMessage = 1;  // the run stopped with one of its messages
inline constexpr int kExitUsage = 2;
inline constexpr int kExitSomeLeftOut = 3;  // distribuir: some branches were left out
// The hand-off files were written but the proposal was not recorded in the
// journal of hand-offs (distribuir: 3 when branches were also left out).
inline constexpr int kExitNotRecorded = 4;
// After SIGINT or SIGTERM: 128 + the signal's number (130, 143).
inline constexpr int kExitSignalBase = 128;

// What a usage error prints after its message, instead of the whole usage.
inline constexpr const char* kUsageHint = "Use 'reposicao --help' para ver as opções.";

// "Execução interrompida pelo sinal SIGINT." (or SIGTERM).
std::string InterruptMessage(int sig);
// The message of a failed write on standard output; reason names the cause.
std::string StdoutFailedMessage(int error);

}  // namespace cli
