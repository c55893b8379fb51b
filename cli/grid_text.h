// The grid as the batch command prints it: aligned columns with the screen's
// titles and number format, or TSV with the field names and "." decimals.
// Inside a text value a tab, CR, LF and backslash are written as \t, \r, \n
// and \\ in TSV, and tabs, CRs and LFs as blanks in the aligned form, so
// that one row is always one line.
#pragma once

#include <string>
#include <vector>

#include "platform/memtable/memtable.h"

namespace cli {

struct GridText {
  std::vector<std::string> titles;  // the screen's column titles
  std::vector<std::string> fields;  // the field names, TSV's header
  std::vector<bool> number;         // right-aligned
  std::vector<std::vector<std::string>> rows;
};

// The cells of the grid's shown columns (replenishment::GridColumns).
GridText GridCells(memtable::Table& grid, bool tsv);
// A quantity as a cell of either form.
std::string NumberCell(double value, bool tsv);
// A text value as a cell of either form.
std::string TextCell(const std::string& text, bool tsv);

// Titles and rows, each column as wide as its widest cell.
void PrintAligned(const GridText& text);
// The field names and the rows, tab-separated.
void PrintTsv(const GridText& text);

}  // namespace cli
