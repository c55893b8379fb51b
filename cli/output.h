// How the batch command writes values: padded columns of the plain form, and
// the fields of --tsv.
#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace cli {

// Pads to a width in characters, numbers to the right.
std::string Pad(const std::string& text, std::size_t width, bool right);

// A text value as one TSV field: the characters that would split the field
// or the line, and the backslash that marks them, written as escapes.
std::string TsvField(const std::string& text);

// A text value as one cell of a plain table: line breaks and tabs become
// blanks, so each row stays on one line and the columns stay aligned.
std::string GridCell(std::string text);

// A number as --tsv writes it: shortest form, "." decimals.
std::string PlainNumber(double v);

// A plain table: the titles, then one line per row, each column as wide as
// its widest text, two blanks apart, the right-aligned ones padded on the
// left; blanks at a line's end are dropped.
void PrintTable(std::ostream& out, const std::vector<std::string>& titles,
                const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& right);

// A TSV table: the header, then one line per row (fields already escaped).
void PrintTsv(std::ostream& out, const std::vector<std::string>& header,
              const std::vector<std::vector<std::string>>& rows);

}  // namespace cli
