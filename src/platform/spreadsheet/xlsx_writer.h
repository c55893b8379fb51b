// The .xlsx writer (libxlsxwriter): a sheet in memory to a workbook file with
// one worksheet, "Plan1" (or several sheets, each named), its styles,
// widths, page set-up, frozen panes and filter.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The sheet comes in before libxlsxwriter, whose RANGE macro would replace
// the application's member of that name.
#include "platform/format/format.h"
#include "platform/spreadsheet/sheet.h"

namespace spreadsheet {

// Writes sheet to path. Dates without a picture get the system's short date
// form (and long time when they have one), in the workbook's notation. The
// rows are given over to the writer as they are written: the sheet is left
// without them. Throws with the reason when the file cannot be written,
// naming shown (the file the person asked for, where path is a temporary
// one beside it).
void WriteXlsx(Sheet& sheet, const std::filesystem::path& path, const std::filesystem::path& shown,
               const ui::FormatSettings& format);

// Several sheets in one workbook, in the order given, each under its name
// (at most 31 characters, none of []:*?/\\, the names apart).
struct NamedSheet {
  std::string name;
  Sheet* sheet;
};
void WriteXlsx(const std::vector<NamedSheet>& sheets, const std::filesystem::path& path,
               const std::filesystem::path& shown, const ui::FormatSettings& format);

}  // namespace spreadsheet
