// Reads a written .xlsx workbook back with a second program (the system's
// python3 with openpyxl), so tests check what any spreadsheet program sees.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

struct WorkbookCell {
  std::string type;          // openpyxl's data type: "s" text, "n" number, "d" date
  std::string value;         // as Python prints it; dates in ISO form
  std::string format;        // number format ("General" when none)
  std::string bold;          // "True" or "False"
  std::string size;          // font size, "11.0"
  std::string fill;          // ARGB of a solid fill, "" when none
  std::string left, bottom;  // border styles, "" when none
};

struct ReadWorkbook {
  std::map<std::string, WorkbookCell> cells;  // by coordinate, "B4"
  std::map<std::string, double> widths;       // by column letters
  // The page set-up and window as openpyxl reads them: orientation,
  // fit_to_page, fit_width, fit_height, print_title_rows, print_area, freeze_panes,
  // auto_filter, paper (its number, 9 for A4), footer (the centre's text),
  // merged (the merged ranges), wrapped (the cells that wrap their text),
  // heights ("2:31.2", rows given a height) ("" when not set).
  std::map<std::string, std::string> sheet;
  std::string error;                          // the reader's output when it failed
  // Every text of the workbook as a spreadsheet program shows it (its
  // "_xHHHH_" escapes resolved; tab, LF and backslash as \t, \n and \\).
  std::vector<std::string> shown_texts;

  // The cell at coordinate (empty when the file has none).
  const WorkbookCell& operator[](const std::string& coordinate) const;
  double Width(const std::string& column) const;
  // The highest column letters used in row.
  std::string LastColumn(int row) const;
};

// Reads the active sheet of file; scratch is a folder for the reader's files.
ReadWorkbook ReadBack(const std::filesystem::path& file, const std::filesystem::path& scratch);

}  // namespace testsupport
