// Small text rules shared across modules.
#pragma once

#include <string_view>

namespace env {

// text without the blanks and control characters (bytes up to " ") at its
// ends.
inline std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

}  // namespace env
