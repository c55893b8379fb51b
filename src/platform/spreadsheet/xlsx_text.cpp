/*
 * Finds underscores that would start an escape and writes "_x005F" ahead of each, copying the
 * stretches between them unchanged.
 */
#include "platform/spreadsheet/xlsx_text.h"

#include <cctype>

namespace spreadsheet {
namespace {

// Whether text holds "_xHHHH_" at pos.
bool EscapeAt(const std::string& text, std::size_t pos) {
  // The length test comes first and keeps the later indexes within the text.
  if (pos + 7 > text.size() || text[pos] != '_' || text[pos + 1] != 'x' || text[pos + 6] != '_') {
    return false;
  }
  for (std::size_t i = pos + 2; i < pos + 6; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

}  // namespace

std::string EscapedForWorkbook(const std::string& text) {
  std::size_t at = text.find("_x");
  if (at == std::string::npos) return text;
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t done = 0;
  // Resumes one character on, since sequences may share an underscore: "_x0041_x0042_" becomes
  // "_x005F_x0041_x005F_x0042_".
  for (; at != std::string::npos; at = text.find("_x", at + 1)) {
    if (!EscapeAt(text, at)) continue;
    out.append(text, done, at - done);
    out += "_x005F";
    done = at;  // the underscore itself follows, now as the escape's end
  }
  out.append(text, done, std::string::npos);
  return out;
}

}  // namespace spreadsheet
