/*
 * Builds a workbook's file name from a free text, a time stamp and an attempt number.
 */
#include "platform/spreadsheet/file_name.h"

#include <cstring>

#include "platform/env/encoding.h"
#include "platform/format/format.h"

namespace spreadsheet {

std::string WorkbookStem(std::string_view name, env::DateTime now) {
  std::string base;
  // 100 characters leave room for the time within a file name's 255 bytes.
  for (const char c : env::Utf8Prefix(name, 100)) {
    // The unsigned cast keeps bytes of accented UTF-8 letters from comparing as negative and
    // turning into "_".
    base +=
        (static_cast<unsigned char>(c) < ' ' || std::strchr("/\\:*?\"<>|", c) != nullptr) ? '_' : c;
  }
  while (!base.empty() && (base.back() == ' ' || base.back() == '.')) base.pop_back();
  while (!base.empty() && (base.front() == ' ' || base.front() == '.')) base.erase(0, 1);
  if (base.empty()) base = "Planilha";
  ui::FormatSettings stamp;
  stamp.short_date = "dd-mm-yyyy";
  // Dots separate the time because the stamp is appended after the replacement above, so a colon
  // here would reach the file name.
  stamp.long_time = "hh.nn.ss";
  return base + " - " + ui::FormatDateTime(now, stamp);
}

std::filesystem::path WorkbookFileName(const std::filesystem::path& folder, const std::string& stem,
                                       int attempt) {
  return folder / (stem + (attempt > 1 ? " (" + std::to_string(attempt) + ")" : "") + ".xlsx");
}

}  // namespace spreadsheet
