#include "platform/spreadsheet/xlsx_writer.h"

#include <xlsxwriter.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "platform/env/system_reason.h"
#include "platform/spreadsheet/quiet_stderr.h"
#include "platform/spreadsheet/xlsx_text.h"

namespace spreadsheet {
namespace {

// The system's short date and long time forms in the workbook's notation.
std::string DateNotation(const ui::FormatSettings& format, bool with_time) {
  // Rewrites one form letter by letter: "dd/MM/yyyy" gives "dd/mm/yyyy", and the time form
  // "hh:nn:ss" gives "hh:mm:ss".
  const auto convert = [](const std::string& form, bool time) {
    std::string out;
    for (const char c : form) {
      const char lower = static_cast<char>(c | 0x20);
      if (!time && (lower == 'd' || lower == 'm' || lower == 'y')) {
        out += lower;
      } else if (time && (lower == 'h' || lower == 's')) {
        out += lower;
      } else if (time && lower == 'n') {
        out += 'm';  // minutes
      } else if (c == '/' || c == '-' || c == ':' || c == ' ' || c == '.') {
        out += c;
      } else {
        // Other characters are escaped so that they show as themselves and are not read as format
        // codes.
        out += '\\';
        out += c;
      }
    }
    return out;
  };
  std::string notation = convert(format.short_date, false);
  if (with_time) notation += " " + convert(format.long_time, true);
  return notation;
}

// rows: the sheet's rows; printed_last_column: the last column the
// printed area must reach beyond the used cells (0: none), measured before
// the rows are written.
void WritePageLayout(lxw_worksheet* ws, const PageLayout& l, std::size_t rows,
                     int printed_last_column) {
  if (l.orientation == kLandscape) worksheet_set_landscape(ws);
  if (l.paper > 0) worksheet_set_paper(ws, static_cast<std::uint8_t>(l.paper));
  if (!l.center_footer.empty()) {
    worksheet_set_footer(ws, ("&C" + EscapedForWorkbook(l.center_footer)).c_str());
  }
  if (l.pages_wide >= 0) {
    worksheet_fit_to_pages(ws, static_cast<std::uint16_t>(l.pages_wide),
                           static_cast<std::uint16_t>(l.pages_tall));
    // A text running on into empty columns (a long subtitle) prints whole:
    // the printed area reaches as far as it shows.
    if (rows > 0 && printed_last_column > 0) {
      worksheet_print_area(ws, 0, 0, static_cast<lxw_row_t>(rows - 1),
                           static_cast<lxw_col_t>(printed_last_column - 1));
    }
  }
  if (l.title_first > 0) {
    worksheet_repeat_rows(ws, static_cast<lxw_row_t>(l.title_first - 1),
                          static_cast<lxw_row_t>(l.title_last - 1));
  }
  if (l.frozen && l.split_row > 0) {
    worksheet_freeze_panes(ws, static_cast<lxw_row_t>(l.split_row), 0);
  }
  if (l.filter) {
    const auto& [a, b] = *l.filter;
    worksheet_autofilter(ws, static_cast<lxw_row_t>(a.row - 1),
                         static_cast<lxw_col_t>(a.column - 1), static_cast<lxw_row_t>(b.row - 1),
                         static_cast<lxw_col_t>(b.column - 1));
  }
}

using Workbook = std::unique_ptr<lxw_workbook, void (*)(lxw_workbook*)>;

// shown: the file as the user knows it (path may be a temporary name).
Workbook OpenWorkbook(const std::filesystem::path& path, const std::filesystem::path& shown) {
  lxw_workbook_options options{};
  options.constant_memory = LXW_FALSE;
  Workbook owned(workbook_new_opt(path.c_str(), &options), [](lxw_workbook* wb) {
    if (wb != nullptr) workbook_close(wb);
  });
  if (!owned)
    throw std::runtime_error("Não foi possível criar a planilha \"" + shown.string() +
                             "\": " + env::SystemReason(errno != 0 ? errno : EIO) + ".");
  return owned;
}

// The workbook's formats, one per style, made when a cell first needs it;
// runs of cells of one style ask once.
class Formats {
 public:
  Formats(lxw_workbook* wb, const Sheet& sheet) : wb_(wb), sheet_(sheet) {}

  lxw_format* Of(const Style& style) {
    const std::uint64_t key = style.Key();
    if (key == last_key_) return last_format_;
    last_key_ = key;
    if (key == Style{}.Key()) return last_format_ = nullptr;
    auto [it, added] = formats_.emplace(key, nullptr);
    if (added) it->second = Make(style);
    return last_format_ = it->second;
  }
  // The style's font, its text wrapped and set at the top.
  lxw_format* WrappedOf(const Style& style) {
    auto [it, added] = wrapped_.emplace(style.Key(), nullptr);
    if (!added) return it->second;
    lxw_format* f = workbook_add_format(wb_);
    if (style.bold) format_set_bold(f);
    if (style.size != kDefaultFontSize) format_set_font_size(f, style.size);
    format_set_text_wrap(f);
    format_set_align(f, LXW_ALIGN_VERTICAL_TOP);
    return it->second = f;
  }

 private:
  lxw_format* Make(const Style& style) {
    lxw_format* f = workbook_add_format(wb_);
    if (style.bold) format_set_bold(f);
    if (style.size != kDefaultFontSize) format_set_font_size(f, style.size);
    if (style.border) format_set_border(f, LXW_BORDER_THIN);
    if (style.format != 0) format_set_num_format(f, sheet_.Format(style.format).c_str());
    if (style.fill >= 0) {
      // Toolkit colours keep red in the low byte; the workbook wants RGB.
      const auto v = static_cast<std::uint32_t>(style.fill);
      format_set_pattern(f, LXW_PATTERN_SOLID);
      format_set_bg_color(f, ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF));
    }
    return f;
  }

  lxw_workbook* wb_;
  const Sheet& sheet_;
  std::unordered_map<std::uint64_t, lxw_format*> formats_;
  std::unordered_map<std::uint64_t, lxw_format*> wrapped_;
  std::uint64_t last_key_ = Style{}.Key();
  lxw_format* last_format_ = nullptr;
};

// The first failure of the writer's calls; the later calls still run, so
// that the workbook closes whole.
class FirstError {
 public:
  void Check(lxw_error e) {
    if (e != LXW_NO_ERROR && error_ == LXW_NO_ERROR) error_ = e;
  }
  void Throw(const std::filesystem::path& shown) const {
    if (error_ != LXW_NO_ERROR) {
      throw std::runtime_error("Não foi possível gravar a planilha \"" + shown.string() +
                               "\": erro da biblioteca de planilhas (" +
                               std::string(lxw_strerror(error_)) + ").");
    }
  }

 private:
  lxw_error error_ = LXW_NO_ERROR;
};

// The pictures of dates without one of their own.
struct DatePictures {
  std::uint16_t date_only;
  std::uint16_t date_time;
};

lxw_error WriteCell(lxw_worksheet* ws, lxw_row_t row, lxw_col_t col, const Sheet& sheet,
                    const SheetCell& cell, Formats& formats, DatePictures dates) {
  const Style& cell_style = sheet.StyleOf(cell);
  switch (cell.kind) {
    case SheetCell::Kind::Text:
      return worksheet_write_string(ws, row, col, EscapedForWorkbook(sheet.Text(cell)).c_str(),
                                    formats.Of(cell_style));
    case SheetCell::Kind::Number:
      return worksheet_write_number(ws, row, col, cell.number, formats.Of(cell_style));
    case SheetCell::Kind::Date: {
      Style style = cell_style;
      const env::DateTimeParts p = env::PartsOf(cell.Date());
      if (style.format == 0) style.format = p.Midnight() ? dates.date_only : dates.date_time;
      lxw_datetime dt{p.year,
                      static_cast<int>(p.month),
                      static_cast<int>(p.day),
                      static_cast<int>(p.hour),
                      static_cast<int>(p.minute),
                      p.second + p.millisecond / 1000.0};
      return worksheet_write_datetime(ws, row, col, &dt, formats.Of(style));
    }
    case SheetCell::Kind::Empty:
      if (lxw_format* f = formats.Of(cell_style)) return worksheet_write_blank(ws, row, col, f);
      return LXW_NO_ERROR;
  }
  return LXW_NO_ERROR;
}

// Each row is given over to the writer once written: its memory goes to the
// writer's, so the two are not held at once.
// Texts a filled cell to their right would cut (a long subtitle beside the
// time) are wrapped over their cell and the empty ones before that cell, the
// row as high as their lines, so that nothing prints over another.
void WriteRows(lxw_worksheet* ws, Sheet& sheet, Formats& formats, DatePictures dates,
               FirstError& error) {
  std::unordered_map<std::uint64_t, CutText> cut;
  for (const CutText& t : TextsCutByNeighbours(sheet)) {
    cut.emplace((std::uint64_t{t.row} << 16) | t.column, t);
  }
  for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
    std::size_t covered_to = 0;  // cells a wrapped text took, this row
    for (std::size_t c = 0; c < sheet.rows[r].size(); ++c) {
      const SheetCell& cell = sheet.rows[r][c];
      if (!cell.used || (c > 0 && c <= covered_to)) continue;
      if (const auto found = cut.find((std::uint64_t{r} << 16) | c); found != cut.end()) {
        const CutText& t = found->second;
        const Style& style = sheet.StyleOf(cell);
        const std::string text = EscapedForWorkbook(sheet.Text(cell));
        const auto row = static_cast<lxw_row_t>(r);
        const auto col = static_cast<lxw_col_t>(c);
        if (t.last_column > c) {
          error.Check(worksheet_merge_range(ws, row, col, row,
                                            static_cast<lxw_col_t>(t.last_column), text.c_str(),
                                            formats.WrappedOf(style)));
          covered_to = t.last_column;
        } else {
          error.Check(worksheet_write_string(ws, row, col, text.c_str(), formats.WrappedOf(style)));
        }
        error.Check(worksheet_set_row(ws, row, (style.size * 1.3 + 1) * t.lines, nullptr));
        continue;
      }
      error.Check(WriteCell(ws, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c), sheet, cell,
                            formats, dates));
    }
    std::vector<SheetCell>().swap(sheet.rows[r]);
  }
}

void CloseWorkbook(Workbook owned, const std::filesystem::path& shown) {
  errno = 0;
  const lxw_error closed = workbook_close(owned.release());
  if (closed == LXW_NO_ERROR) return;
  // The file is created and written here: the system's reason, when it
  // gave one, says why in the user's words.
  const int err = errno;
  throw std::runtime_error(
      "Não foi possível gravar a planilha \"" + shown.string() + "\": " +
      (err != 0 ? env::SystemReason(err)
                : std::string("erro da biblioteca de planilhas (") + lxw_strerror(closed) + ")") +
      ".");
}

// One sheet into the workbook, under its name.
void WriteSheet(lxw_workbook* wb, const std::string& name, Sheet& sheet,
                const ui::FormatSettings& format, const std::filesystem::path& shown,
                FirstError& error) {
  lxw_worksheet* ws = workbook_add_worksheet(wb, name.c_str());
  if (ws == nullptr) {
    throw std::runtime_error("Não foi possível criar a folha \"" + name + "\" da planilha \"" +
                             shown.string() + "\".");
  }
  const DatePictures dates{sheet.Intern(DateNotation(format, false)),
                           sheet.Intern(DateNotation(format, true))};
  // Measured before the rows are given over to the writer.
  const std::size_t row_count = sheet.rows.size();
  int printed_last_column = 0;
  if (sheet.layout.pages_wide >= 0) {
    const int printed = PrintedLastColumn(sheet);
    if (printed > sheet.UsedLastColumn()) printed_last_column = printed;
  }
  Formats formats(wb, sheet);
  WriteRows(ws, sheet, formats, dates, error);
  for (std::size_t c = 0; c < sheet.widths.size(); ++c) {
    if (sheet.widths[c] > 0) {
      error.Check(worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                       sheet.widths[c], nullptr));
    }
  }
  WritePageLayout(ws, sheet.layout, row_count, printed_last_column);
}

}  // namespace

void WriteXlsx(Sheet& sheet, const std::filesystem::path& path, const std::filesystem::path& shown,
               const ui::FormatSettings& format) {
  WriteXlsx({{"Plan1", &sheet}}, path, shown, format);
}

void WriteXlsx(const std::vector<NamedSheet>& sheets, const std::filesystem::path& path,
               const std::filesystem::path& shown, const ui::FormatSettings& format) {
  // Its errors reach the user once, through the messages of the steps.
  const spreadsheet::QuietStderr quiet;
  Workbook owned = OpenWorkbook(path, shown);
  FirstError error;
  for (const NamedSheet& named : sheets) {
    WriteSheet(owned.get(), named.name, *named.sheet, format, shown, error);
  }
  error.Throw(shown);
  CloseWorkbook(std::move(owned), shown);
}

}  // namespace spreadsheet
