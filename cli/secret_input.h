// Secrets typed rather than given on the command line, where any local user
// reads them (/proc/PID/cmdline).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace cli {

// One line from standard input, its line end removed. On a terminal it asks
// with prompt on standard error and reads without echo (the terminal's
// settings put back afterwards, also when a signal interrupts the reading).
// nullopt at the end of input or when a signal interrupted the reading. A
// line longer than kMostSecretBytes throws, saying so, without reading on.
inline constexpr std::size_t kMostSecretBytes = 4096;
std::optional<std::string> ReadSecretLine(const std::string& prompt);

}  // namespace cli
