/*
 * Free functions without shared state that pick digits out of text, write a date as SQL text and
 * pass on the Windows folder.
 */
#include "export/helpers.h"

#include <cstdio>

#include "platform/env/folders.h"

namespace exporting {

std::string DigitsOnly(std::string_view text) {
  std::string digits;
  for (const char c : text) {
    // Signs and separators are dropped too: "-1,50" gives "150".
    if (c >= '0' && c <= '9') digits += c;
  }
  return digits;
}

std::string SqlDateText(env::Date date) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "'%02u/%02u/%04d'", static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(date.year()));
  return buf;
}

std::filesystem::path WindowsFolder() { return env::WindowsFolderPath(); }

}  // namespace exporting
