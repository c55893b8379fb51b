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

}  // namespace

void WriteXlsx(Sheet& sheet, const std::filesystem::path& path, const std::filesystem::path& shown,
               const ui::FormatSettings& format) {
  // Its errors reach the user once, through the message below.
  const spreadsheet::QuietStderr quiet;
  lxw_workbook_options wb_options{};
  wb_options.constant_memory = LXW_FALSE;
  std::unique_ptr<lxw_workbook, void (*)(lxw_workbook*)> owned(
      workbook_new_opt(path.c_str(), &wb_options), [](lxw_workbook* wb) {
        if (wb != nullptr) workbook_close(wb);
      });
  lxw_workbook* wb = owned.get();
  if (wb == nullptr)
    throw std::runtime_error("Não foi possível criar a planilha \"" + shown.string() + "\": " +
                             env::SystemReason(errno != 0 ? errno : EIO) + ".");
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Plan1");
  const std::uint16_t date_only = sheet.Intern(DateNotation(format, false));
  const std::uint16_t date_time = sheet.Intern(DateNotation(format, true));
  std::unordered_map<std::uint64_t, lxw_format*> formats;
  std::uint64_t last_key = Style{}.Key();
  lxw_format* last_format = nullptr;
  const auto format_of = [&](Style style) -> lxw_format* {
    const std::uint64_t key = style.Key();
    if (key == last_key) return last_format;
    last_key = key;
    if (key == Style{}.Key()) return last_format = nullptr;
    auto [it, added] = formats.emplace(key, nullptr);
    if (!added) return last_format = it->second;
    lxw_format* f = workbook_add_format(wb);
    if (style.bold) format_set_bold(f);
    if (style.size != kDefaultFontSize) format_set_font_size(f, style.size);
    if (style.border) format_set_border(f, LXW_BORDER_THIN);
    if (style.format != 0) format_set_num_format(f, sheet.Format(style.format).c_str());
    if (style.fill >= 0) {
      // Toolkit colours keep red in the low byte; the workbook wants RGB.
      const auto v = static_cast<std::uint32_t>(style.fill);
      format_set_pattern(f, LXW_PATTERN_SOLID);
      format_set_bg_color(f, ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF));
    }
    it->second = f;
    return last_format = f;
  };
  // Measured before the rows are given over to the writer.
  const std::size_t row_count = sheet.rows.size();
  int printed_last_column = 0;
  if (sheet.layout.pages_wide >= 0) {
    const int printed = PrintedLastColumn(sheet);
    if (printed > sheet.UsedLastColumn()) printed_last_column = printed;
  }
  lxw_error error = LXW_NO_ERROR;
  const auto check = [&error](lxw_error e) {
    if (e != LXW_NO_ERROR && error == LXW_NO_ERROR) error = e;
  };
  for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
    const auto row = static_cast<lxw_row_t>(r);
    for (std::size_t c = 0; c < sheet.rows[r].size(); ++c) {
      const SheetCell& cell = sheet.rows[r][c];
      if (!cell.used) continue;
      const auto col = static_cast<lxw_col_t>(c);
      const Style& cell_style = sheet.StyleOf(cell);
      switch (cell.kind) {
        case SheetCell::Kind::Text:
          check(worksheet_write_string(ws, row, col, EscapedForWorkbook(sheet.Text(cell)).c_str(),
                                       format_of(cell_style)));
          break;
        case SheetCell::Kind::Number:
          check(worksheet_write_number(ws, row, col, cell.number, format_of(cell_style)));
          break;
        case SheetCell::Kind::Date: {
          Style style = cell_style;
          const env::DateTimeParts p = env::PartsOf(cell.Date());
          if (style.format == 0) style.format = p.Midnight() ? date_only : date_time;
          lxw_datetime dt{p.year,
                          static_cast<int>(p.month),
                          static_cast<int>(p.day),
                          static_cast<int>(p.hour),
                          static_cast<int>(p.minute),
                          p.second + p.millisecond / 1000.0};
          check(worksheet_write_datetime(ws, row, col, &dt, format_of(style)));
          break;
        }
        case SheetCell::Kind::Empty:
          if (lxw_format* f = format_of(cell_style)) check(worksheet_write_blank(ws, row, col, f));
          break;
      }
    }
    // The row now lives in the workbook being written: its memory goes to
    // the writer's, so the two are not held at once.
    std::vector<SheetCell>().swap(sheet.rows[r]);
  }
  for (std::size_t c = 0; c < sheet.widths.size(); ++c) {
    if (sheet.widths[c] > 0) {
      check(worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                 sheet.widths[c], nullptr));
    }
  }
  WritePageLayout(ws, sheet.layout, row_count, printed_last_column);
  if (error != LXW_NO_ERROR) {
    throw std::runtime_error("Não foi possível gravar a planilha \"" + shown.string() +
                             "\": erro da biblioteca de planilhas (" +
                             std::string(lxw_strerror(error)) + ").");
  }
  errno = 0;
  const lxw_error closed = workbook_close(owned.release());
  if (closed != LXW_NO_ERROR) {
    // The file is created and written here: the system's reason, when it
    // gave one, says why in the user's words.
    const int err = errno;
    throw std::runtime_error(
        "Não foi possível gravar a planilha \"" + shown.string() + "\": " +
        (err != 0 ? env::SystemReason(err)
                  : std::string("erro da biblioteca de planilhas (") + lxw_strerror(closed) + ")") +
        ".");
  }
}

}  // namespace spreadsheet
