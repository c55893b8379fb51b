/*
 * Lays out cells as an aligned table or as tab-separated lines, and prepares single values for
 * either form. Widths are counted in characters and not in bytes, because the texts are UTF-8:
 * "Código" takes seven bytes but six columns. PrintTable measures everything before it writes the
 * first line, so it needs all the rows at hand; PrintTsv joins fields that TsvField has already
 * escaped.
 */
#include "cli/output.h"

#include <algorithm>
#include <charconv>

#include "platform/env/encoding.h"

namespace cli {

namespace {

// text, of len characters, padded with blanks to width characters, appended
// to line.
void AppendPadded(std::string& line, const std::string& text, std::size_t len, std::size_t width,
                  bool right) {
  // The comparison keeps the unsigned subtraction from wrapping round. A text longer than the
  // width gets no padding and is not cut.
  const std::size_t fill = width > len ? width - len : 0;
  if (right) line.append(fill, ' ');
  line += text;
  if (!right) line.append(fill, ' ');
}

}  // namespace

std::string Pad(const std::string& text, std::size_t width, bool right) {
  std::string out;
  AppendPadded(out, text, env::Utf8Length(text), width, right);
  return out;
}

std::string TsvField(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // Going byte by byte cannot damage an accented letter, since the bytes of a multi-byte UTF-8
  // character are all 0x80 or above.
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string GridCell(std::string text) {
  for (char& c : text) {
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  }
  return text;
}

std::string PlainNumber(double v) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  // to_chars writes no terminating null, so the end comes from res.ptr.
  return std::string(buf, res.ptr);
}

void PrintTable(std::ostream& out, const std::vector<std::string>& titles,
                const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& right) {
  // Every cell's length in characters, counted once for the widths and the
  // padding: titles first, then the rows' cells in order.
  std::vector<std::size_t> widths, lengths;
  for (const std::string& t : titles) {
    lengths.push_back(env::Utf8Length(t));
    widths.push_back(lengths.back());
  }
  for (const auto& row : rows) {
    // The print lambda below stops at the same bound. The two must agree: lengths is read back in
    // order, and one extra cell in either loop would shift the padding of those that follow.
    for (std::size_t i = 0; i < row.size() && i < widths.size(); ++i) {
      lengths.push_back(env::Utf8Length(row[i]));
      widths[i] = std::max(widths[i], lengths.back());
    }
  }
  std::string line;  // one for every line: its room is reused
  std::size_t at = 0;  // in lengths
  const auto print = [&](const std::vector<std::string>& cells) {
    line.clear();
    for (std::size_t i = 0; i < cells.size() && i < widths.size(); ++i) {
      if (i) line += "  ";
      // With widths 4 and 3, the cells "ab" and "7" give "ab", two blanks of padding, two between
      // columns, then "  7" if right-aligned. A column beyond the end of right is left-aligned.
      AppendPadded(line, cells[i], lengths[at++], widths[i], i < right.size() && right[i]);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    line += '\n';
    out << line;
  };
  print(titles);
  for (const auto& row : rows) print(row);
}

void PrintTsv(std::ostream& out, const std::vector<std::string>& header,
              const std::vector<std::vector<std::string>>& rows) {
  const auto print = [&](const std::vector<std::string>& fields) {
    std::string line;
    // The tab goes before each field but the first, so empty fields at the end keep their tabs and
    // the row its number of columns.
    for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? "\t" : "") + fields[i];
    out << line << '\n';
  };
  print(header);
  for (const auto& row : rows) print(row);
}

}  // namespace cli
