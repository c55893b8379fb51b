// The batch command's help text and the error that sends the user to it.
#pragma once

#include <stdexcept>

namespace cli {

extern const char* const kUsage;

// Wrong use of the command line: its message, then the usage hint, exit 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace cli
