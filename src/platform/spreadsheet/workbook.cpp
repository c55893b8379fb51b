#include "platform/spreadsheet/workbook.h"
#include "platform/spreadsheet/quiet_stderr.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <deque>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/env/encoding.h"
#include "platform/env/files.h"
#include "platform/env/folders.h"
#include "platform/env/settings.h"
#include "platform/env/system_reason.h"
#include "platform/spreadsheet/xlsx_text.h"
#include "platform/ui/dialogs.h"

namespace spreadsheet {
namespace {

// Sheets this size are what the spreadsheet programs open.
constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;
constexpr int kDefaultFontSize = 11;

struct Style {
  bool bold = false;
  std::uint8_t size = kDefaultFontSize;
  bool border = false;
  std::uint16_t format = 0;  // index into Sheet::formats; 0: General
  Colour fill = -1;          // -1: none

  std::uint64_t Key() const {
    return (bold ? 1u : 0u) | (border ? 2u : 0u) | (std::uint64_t{size} << 2) |
           (std::uint64_t{format} << 10) |
           (fill < 0 ? 0 : ((std::uint64_t{static_cast<std::uint32_t>(fill)} + 1) << 26));
  }
};

// A cell in 16 bytes: its value, and its style and text as indexes into the
// sheet's shared styles and texts, so a sheet of many rows costs about what
// its cells are and no more.
struct Cell {
  enum class Kind : std::uint8_t { Empty, Text, Number, Date };
  double number = 0;        // a Number; a Date's milliseconds since 1970 (exact)
  std::uint32_t text = 0;   // a Text: index into the shared texts
  std::uint16_t style = 0;  // index into the shared styles; 0: the default
  Kind kind = Kind::Empty;
  bool used = false;  // has a value or a style
};
static_assert(sizeof(Cell) == 16);

struct Position {
  int row, column;  // 1-based
};

// The page set-up and window of the sheet, as the exporter leaves them.
struct PageLayout {
  int orientation = kPortrait;
  int pages_wide = -1;  // -1: not fitted; 0: as many as needed
  int pages_tall = -1;
  int title_first = 0, title_last = 0;  // 1-based rows repeated on each page; 0: none
  int split_row = 0;                    // rows above the frozen panes
  bool frozen = false;
  std::optional<std::pair<Position, Position>> filter;
};

[[noreturn]] void Refuse(const std::string& why) { throw Refused(why); }

void CheckCell(int row, int column) {
  if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns) {
    Refuse("Célula fora da planilha: (" + std::to_string(row) + ", " + std::to_string(column) +
           ")");
  }
}

// "AB12" to its position.
Position ParseCellName(const std::string& name) {
  std::size_t i = 0;
  long column = 0;
  while (i < name.size() &&
         ((name[i] >= 'A' && name[i] <= 'Z') || (name[i] >= 'a' && name[i] <= 'z'))) {
    column = column * 26 + ((name[i] & ~0x20) - 'A' + 1);
    if (column > kMaxColumns) break;
    ++i;
  }
  int row = 0;
  const auto [end, ec] = std::from_chars(name.data() + i, name.data() + name.size(), row);
  if (i == 0 || ec != std::errc{} || end != name.data() + name.size() || column > kMaxColumns ||
      row < 1 || row > kMaxRows) {
    Refuse("Nome de célula inválido: \"" + name + "\"");
  }
  return {row, static_cast<int>(column)};
}

// A formula that is one quoted text ("=\"a\"\"b\"" is a"b); nullopt for
// anything else.
std::optional<std::string> QuotedTextFormula(std::string_view formula) {
  std::string_view body = formula.substr(1);
  while (!body.empty() && body.front() == ' ') body.remove_prefix(1);
  while (!body.empty() && body.back() == ' ') body.remove_suffix(1);
  if (body.size() < 2 || body.front() != '"' || body.back() != '"') return std::nullopt;
  const std::string_view inner = body.substr(1, body.size() - 2);
  if (inner.find('"') == std::string_view::npos) return std::string(inner);
  std::string text;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '"') {
      if (i + 1 < inner.size() && inner[i + 1] == '"') {
        text += '"';
        ++i;
        continue;
      }
      return std::nullopt;
    }
    text += inner[i];
  }
  return text;
}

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

// What fitting a column needs of a number picture in the workbook's
// notation (its first section): the number's characters are counted from
// its digits rather than formatted, as AutoFit runs over every cell.
struct PictureShape {
  bool general = true;
  bool grouped = false;
  int decimals = 0;        // "0" and "#" after the point (the widest the value shows)
  int literal = 0;         // other characters shown
  double half_unit = 0.5;  // half the last decimal place shown
};

PictureShape ShapeOf(const std::string& picture) {
  PictureShape shape;
  if (picture.empty() || picture == "General") return shape;
  shape.general = false;
  bool after_point = false, quoted = false;
  for (std::size_t i = 0; i < picture.size() && (quoted || picture[i] != ';'); ++i) {
    const char c = picture[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (quoted) {
      ++shape.literal;
    } else if (c == '\\') {
      ++shape.literal;
      ++i;
    } else if (c == '.') {
      after_point = true;
    } else if (c == ',' && !after_point) {
      shape.grouped = true;
    } else if (c == '0' || c == '#') {
      if (after_point) ++shape.decimals;
    } else {
      ++shape.literal;
    }
  }
  shape.half_unit = 0.5 * std::pow(10.0, -shape.decimals);
  return shape;
}

std::size_t ShownLength(double value, const PictureShape& shape) {
  if (shape.general) {
    char buf[32];
    return static_cast<std::size_t>(
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 10).ptr - buf);
  }
  const double magnitude = std::fabs(value) + shape.half_unit;
  const int digits = magnitude < 10 ? 1 : static_cast<int>(std::floor(std::log10(magnitude))) + 1;
  return static_cast<std::size_t>(digits + (shape.grouped ? (digits - 1) / 3 : 0) +
                                  (value < 0 ? 1 : 0) +
                                  (shape.decimals > 0 ? 1 + shape.decimals : 0) + shape.literal);
}

// The width a cell's shown characters take, in the sheet's width units:
// character widths of the default font, scaled by size and weight, plus the
// cell's margins.
double ShownWidth(std::size_t chars, const Style& style) {
  return static_cast<double>(chars) * style.size / kDefaultFontSize * (style.bold ? 1.1 : 1.0) +
         1.3;
}

// Width of a column the sheet leaves unfitted.
constexpr double kDefaultWidth = 8.43;

class WorkbookApplication : public ApplicationObject {
 public:
  explicit WorkbookApplication(WorkbookOptions options) : options_(std::move(options)) {
    formats_.push_back("");  // General
    shapes_.push_back(ShapeOf(""));
    ClearSheet();
  }

  void WorkbooksAdd(int) override {
    ClearSheet();
    has_workbook_ = true;
    shown_ = false;
  }
  void CellsFontBold(int row, int column, bool bold) override {
    Cell& cell = At(row, column);
    Restyle(cell, [bold](Style& s) { s.bold = bold; });
  }
  void CellsFontSize(int row, int column, int points) override {
    if (points < 1 || points > 409) Refuse("Tamanho de fonte inválido: " + std::to_string(points));
    Cell& cell = At(row, column);
    const auto size = static_cast<std::uint8_t>(std::min(points, 255));
    Restyle(cell, [size](Style& s) { s.size = size; });
  }
  void CellsValue(int row, int column, const CellValue& value) override {
    if (const auto* text = std::get_if<std::string>(&value)) {
      std::string shown;
      if (!text->empty() && text->front() == '=') {
        auto quoted = QuotedTextFormula(*text);
        if (!quoted) Refuse("A planilha não aceita a fórmula " + *text);
        shown = std::move(*quoted);
      } else {
        shown = *text;
      }
      if (shown.size() > 32767) Refuse("Texto longo demais para uma célula");
      Cell& cell = At(row, column);
      cell.kind = shown.empty() ? Cell::Kind::Empty : Cell::Kind::Text;
      cell.text = shown.empty() ? 0 : TextIndex(shown);
    } else if (const auto* number = std::get_if<double>(&value)) {
      if (!std::isfinite(*number)) Refuse("A planilha não aceita o número dado");
      Cell& cell = At(row, column);
      cell.kind = Cell::Kind::Number;
      cell.number = *number;
    } else {
      const env::DateTime date = std::get<env::DateTime>(value);
      const env::Date day = env::DateOf(date);
      if (day < env::Date{std::chrono::year{1900}, std::chrono::January, std::chrono::day{1}} ||
          day > env::Date{std::chrono::year{9999}, std::chrono::December, std::chrono::day{31}}) {
        Refuse("A planilha não aceita datas antes de 1900 ou depois de 9999");
      }
      Cell& cell = At(row, column);
      cell.kind = Cell::Kind::Date;
      cell.number = static_cast<double>(date.time_since_epoch().count());
    }
  }
  void CellsNumberFormat(int row, int column, const std::string& picture) override {
    Cell& cell = At(row, column);
    const std::uint16_t format = FormatIndex(picture);
    Restyle(cell, [format](Style& s) { s.format = format; });
  }
  void RangeBordersLineStyle(const std::string& first, const std::string& last,
                             int style) override {
    if (style != kContinuous && style != kLineStyleNone) {
      Refuse("Estilo de linha não suportado: " + std::to_string(style));
    }
    const bool border = style == kContinuous;
    ForRange(first, last, [border](Style& s) { s.border = border; });
  }
  void RangeNumberFormat(const std::string& first, const std::string& last,
                         const std::string& picture) override {
    const std::uint16_t format = FormatIndex(picture);
    ForRange(first, last, [format](Style& s) { s.format = format; });
  }
  void RangeInteriorColor(const std::string& first, const std::string& last,
                          Colour colour) override {
    if (colour < 0 || colour > 0xFFFFFF) Refuse("Cor inválida: " + std::to_string(colour));
    ForRange(first, last, [colour](Style& s) { s.fill = colour; });
  }
  void ColumnsAutoFit() override {
    NeedWorkbook();
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      for (std::size_t c = 0; c < rows_[r].size(); ++c) {
        const Cell& cell = rows_[r][c];
        if (cell.kind == Cell::Kind::Empty) continue;
        const Style& style = styles_[cell.style];
        std::size_t chars = 0;
        switch (cell.kind) {
          case Cell::Kind::Text:
            chars = text_chars_[cell.text];
            break;
          case Cell::Kind::Number:
            chars = ShownLength(cell.number, shapes_[style.format]);
            break;
          case Cell::Kind::Date:
            chars = style.format != 0
                        ? formats_[style.format].size()
                        : ui::FormatDate(env::DateOf(DateOf(cell)), options_.format).size();
            break;
          case Cell::Kind::Empty:
            break;
        }
        const double width = ShownWidth(chars, style);
        if (widths_.size() <= c) widths_.resize(c + 1, 0);
        widths_[c] = std::max(widths_[c], std::min(width, 255.0));
      }
    }
  }
  void SetVisible(bool visible) override {
    NeedWorkbook();
    if (!visible || shown_) {
      shown_ = visible && shown_;
      return;
    }
    // A sheet given over to its file is shown again from that file; one
    // whose writing failed is gone with it.
    if (given_over_ && written_.empty()) Refuse("A planilha não pôde ser gravada");
    const std::filesystem::path path = written_.empty() ? Save() : written_;
    shown_ = true;
    if (options_.saved) options_.saved(path);
    if (options_.viewer.empty() || options_.viewer == "none") return;
    const std::string failure = LaunchViewer(options_.viewer, path);
    if (failure.empty()) return;
    const std::string text = "A planilha foi gravada em \"" + path.string() +
                             "\", mas não foi possível abri-la com \"" + options_.viewer +
                             "\": " + failure;
    if (options_.dialogs == nullptr) throw std::runtime_error(text);
    options_.dialogs->ShowWarning("Erro", text);
  }
  void ApplicationWindowState(int) override {}
  void PageSetupOrientation(int orientation) override;
  void PageSetupFitToPagesWide(int pages) override;
  void PageSetupFitToPagesTall(int pages) override;
  void PageSetupPrintTitleRows(const std::string& rows) override;
  void ActiveWindowSplitRow(int rows) override;
  void ActiveWindowFreezePanes(bool frozen) override;
  void RangeAutoFilter(const std::string& first, const std::string& last) override;

 private:
  // rows: the sheet's rows; printed_last_column: the last column the
  // printed area must reach beyond the used cells (0: none), measured before
  // the rows are written.
  void WritePageLayout(lxw_worksheet* ws, std::size_t rows, int printed_last_column) const;
  // The last column with a value or a style, 1-based (0: none).
  int UsedLastColumn() const;
  // The last column a text shows in, running on into empty columns.
  int PrintedLastColumn() const;

  static constexpr int kLineStyleNone = -4142;

  void NeedWorkbook() const {
    if (!has_workbook_) Refuse("Nenhuma pasta de trabalho aberta");
  }
  void NeedSheet() const {
    NeedWorkbook();
    if (given_over_) Refuse("A planilha já foi gravada e não pode mais ser alterada");
  }

  void ClearSheet() {
    rows_.clear();
    widths_.clear();
    styles_.assign(1, Style{});
    style_index_.clear();
    style_index_.emplace(Style{}.Key(), 0);
    texts_.clear();
    text_chars_.clear();
    text_index_.clear();
    texts_.emplace_back();  // index 0: no text
    text_chars_.push_back(0);
    layout_ = {};
    written_.clear();
    given_over_ = false;
  }

  static env::DateTime DateOf(const Cell& cell) {
    return env::DateTime{std::chrono::milliseconds{static_cast<std::int64_t>(cell.number)}};
  }

  // The shared text of a cell: each text is kept once, with its length in
  // characters for AutoFit.
  std::uint32_t TextIndex(const std::string& text) {
    const auto found = text_index_.find(text);
    if (found != text_index_.end()) return found->second;
    const auto index = static_cast<std::uint32_t>(texts_.size());
    texts_.push_back(text);
    text_chars_.push_back(static_cast<std::uint32_t>(env::Utf8Length(text)));
    text_index_.emplace(texts_.back(), index);
    return index;
  }

  // The shared style with the change applied to a cell's.
  template <typename F>
  void Restyle(Cell& cell, F change) {
    Style style = styles_[cell.style];
    change(style);
    cell.style = StyleIndex(style);
  }
  std::uint16_t StyleIndex(const Style& style) {
    const auto [it, added] =
        style_index_.emplace(style.Key(), static_cast<std::uint16_t>(styles_.size()));
    if (added) {
      if (styles_.size() >= 60000) {
        style_index_.erase(it);
        Refuse("Estilos de célula demais");
      }
      styles_.push_back(style);
    }
    return it->second;
  }

  Cell& At(int row, int column) {
    NeedSheet();
    CheckCell(row, column);
    const auto r = static_cast<std::size_t>(row - 1);
    const auto c = static_cast<std::size_t>(column - 1);
    if (rows_.size() <= r) rows_.resize(r + 1);
    auto& cells = rows_[r];
    if (cells.size() <= c) cells.resize(c + 1);
    cells[c].used = true;
    return cells[c];
  }

  // The change applied to the style of every cell of the range; cells that
  // had one style get one style again, so each style is worked out once.
  template <typename F>
  void ForRange(const std::string& first, const std::string& last, F change) {
    NeedSheet();
    const Position a = ParseCellName(first);
    const Position b = ParseCellName(last);
    const int top = std::min(a.row, b.row), bottom = std::max(a.row, b.row);
    const int left = std::min(a.column, b.column), right = std::max(a.column, b.column);
    if (rows_.size() < static_cast<std::size_t>(bottom))
      rows_.resize(static_cast<std::size_t>(bottom));
    std::uint16_t last_from = 0, last_to = 0;
    bool known = false;
    for (int r = top; r <= bottom; ++r) {
      auto& cells = rows_[static_cast<std::size_t>(r - 1)];
      if (cells.size() < static_cast<std::size_t>(right))
        cells.resize(static_cast<std::size_t>(right));
      for (int c = left; c <= right; ++c) {
        Cell& cell = cells[static_cast<std::size_t>(c - 1)];
        cell.used = true;
        if (!known || cell.style != last_from) {
          last_from = cell.style;
          Restyle(cell, change);
          last_to = cell.style;
          known = true;
        } else {
          cell.style = last_to;
        }
      }
    }
  }

  // The index of a picture given in the system's notation.
  std::uint16_t FormatIndex(const std::string& picture) {
    if (picture != last_picture_) {
      last_format_ = Intern(ToWorkbookNotation(picture, options_.format));
      last_picture_ = picture;
    }
    return last_format_;
  }

  std::uint16_t Intern(const std::string& format) {
    if (format.empty() || format == "General") return 0;
    const auto found = format_index_.find(format);
    if (found != format_index_.end()) return found->second;
    if (formats_.size() >= 60000) Refuse("Formatos de número demais");
    formats_.push_back(format);
    shapes_.push_back(ShapeOf(format));
    const auto index = static_cast<std::uint16_t>(formats_.size() - 1);
    format_index_.emplace(format, index);
    return index;
  }

  // The first text of row 1: the title when there is one.
  std::string Title() const {
    if (!rows_.empty()) {
      for (const Cell& c : rows_[0]) {
        if (c.kind == Cell::Kind::Text) return texts_[c.text];
      }
    }
    return "Planilha";
  }

  std::filesystem::path Save() {
    const auto write = [this](const std::filesystem::path& temporary) { Write(temporary); };
    if (!options_.file.empty()) {
      env::ReplaceFileWhole(options_.file, write);
      return written_ = options_.file;
    }
    std::string base;
    // 100 characters leave room for the time within a file name's 255 bytes.
    for (const char c : env::Utf8Prefix(options_.name.empty() ? Title() : options_.name, 100)) {
      base += (static_cast<unsigned char>(c) < ' ' || std::strchr("/\\:*?\"<>|", c) != nullptr)
                  ? '_'
                  : c;
    }
    while (!base.empty() && (base.back() == ' ' || base.back() == '.')) base.pop_back();
    while (!base.empty() && (base.front() == ' ' || base.front() == '.')) base.erase(0, 1);
    if (base.empty()) base = "Planilha";
    ui::FormatSettings stamp;
    stamp.short_date = "dd-mm-yyyy";
    stamp.long_time = "hh.nn.ss";
    const std::string stem = base + " - " + ui::FormatDateTime(options_.now(), stamp);
    return written_ = env::WriteNewFileWhole(
               [&](int attempt) {
                 return options_.folder /
                        (stem + (attempt > 1 ? " (" + std::to_string(attempt) + ")" : "") +
                         ".xlsx");
               },
               write);
  }

  void Write(const std::filesystem::path& path) {
    given_over_ = true;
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
      throw std::runtime_error("Não foi possível criar a planilha " + path.string());
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Plan1");
    const std::uint16_t date_only = Intern(DateNotation(options_.format, false));
    const std::uint16_t date_time = Intern(DateNotation(options_.format, true));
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
      if (!added) return it->second;
      lxw_format* f = workbook_add_format(wb);
      if (style.bold) format_set_bold(f);
      if (style.size != kDefaultFontSize) format_set_font_size(f, style.size);
      if (style.border) format_set_border(f, LXW_BORDER_THIN);
      if (style.format != 0) format_set_num_format(f, formats_[style.format].c_str());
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
    const std::size_t row_count = rows_.size();
    int printed_last_column = 0;
    if (layout_.pages_wide >= 0) {
      const int printed = PrintedLastColumn();
      if (printed > UsedLastColumn()) printed_last_column = printed;
    }
    lxw_error error = LXW_NO_ERROR;
    const auto check = [&error](lxw_error e) {
      if (e != LXW_NO_ERROR && error == LXW_NO_ERROR) error = e;
    };
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      const auto row = static_cast<lxw_row_t>(r);
      for (std::size_t c = 0; c < rows_[r].size(); ++c) {
        const Cell& cell = rows_[r][c];
        if (!cell.used) continue;
        const auto col = static_cast<lxw_col_t>(c);
        const Style& cell_style = styles_[cell.style];
        switch (cell.kind) {
          case Cell::Kind::Text:
            check(worksheet_write_string(ws, row, col, EscapedForWorkbook(texts_[cell.text]).c_str(),
                                         format_of(cell_style)));
            break;
          case Cell::Kind::Number:
            check(worksheet_write_number(ws, row, col, cell.number, format_of(cell_style)));
            break;
          case Cell::Kind::Date: {
            Style style = cell_style;
            const env::DateTimeParts p = env::PartsOf(DateOf(cell));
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
          case Cell::Kind::Empty:
            if (lxw_format* f = format_of(cell_style))
              check(worksheet_write_blank(ws, row, col, f));
            break;
        }
      }
      // The row now lives in the workbook being written: its memory goes to
      // the writer's, so the two are not held at once.
      std::vector<Cell>().swap(rows_[r]);
    }
    for (std::size_t c = 0; c < widths_.size(); ++c) {
      if (widths_[c] > 0) {
        check(worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                   widths_[c], nullptr));
      }
    }
    WritePageLayout(ws, row_count, printed_last_column);
    if (error != LXW_NO_ERROR) {
      throw std::runtime_error("Não foi possível gravar a planilha: " +
                               std::string(lxw_strerror(error)));
    }
    errno = 0;
    const lxw_error closed = workbook_close(owned.release());
    if (closed != LXW_NO_ERROR) {
      // The file is created and written here: the system's reason, when it
      // gave one, says why in the user's words.
      const int err = errno;
      throw std::runtime_error("Não foi possível gravar a planilha " + path.string() + ": " +
                               (err != 0 ? env::SystemReason(err)
                                         : std::string("erro da biblioteca de planilhas (") +
                                               lxw_strerror(closed) + ")"));
    }
  }

  WorkbookOptions options_;
  bool has_workbook_ = false;
  bool shown_ = false;
  std::vector<std::vector<Cell>> rows_;
  PageLayout layout_;
  std::vector<double> widths_;  // 0: the default width
  std::vector<Style> styles_;
  std::unordered_map<std::uint64_t, std::uint16_t> style_index_;
  std::deque<std::string> texts_;          // never moved: text_index_ points into it
  std::vector<std::uint32_t> text_chars_;  // characters of each text
  std::unordered_map<std::string_view, std::uint32_t> text_index_;
  // Once written the sheet lives in its file: given_over_ from the start of
  // the writing, written_ the file once it is whole.
  bool given_over_ = false;
  std::filesystem::path written_;
  std::vector<std::string> formats_;
  std::vector<PictureShape> shapes_;
  // The last picture given and its index: cells of a column mostly repeat it.
  std::string last_picture_;
  std::uint16_t last_format_ = 0;
  std::unordered_map<std::string, std::uint16_t> format_index_;
};

void WorkbookApplication::PageSetupOrientation(int orientation) {
  NeedWorkbook();
  if (orientation != kPortrait && orientation != kLandscape) {
    Refuse("Orientação de página inválida: " + std::to_string(orientation));
  }
  layout_.orientation = orientation;
}

void WorkbookApplication::PageSetupFitToPagesWide(int pages) {
  NeedWorkbook();
  if (pages < 0 || pages > 32767) Refuse("Número de páginas inválido: " + std::to_string(pages));
  layout_.pages_wide = pages;
  if (layout_.pages_tall < 0) layout_.pages_tall = 0;
}

void WorkbookApplication::PageSetupFitToPagesTall(int pages) {
  NeedWorkbook();
  if (pages < 0 || pages > 32767) Refuse("Número de páginas inválido: " + std::to_string(pages));
  layout_.pages_tall = pages;
  if (layout_.pages_wide < 0) layout_.pages_wide = 0;
}

void WorkbookApplication::PageSetupPrintTitleRows(const std::string& rows) {
  NeedWorkbook();
  // "$1:$4" (the "$" optional); empty: none.
  if (rows.empty()) {
    layout_.title_first = layout_.title_last = 0;
    return;
  }
  const auto row_of = [&rows](std::string_view part) {
    if (!part.empty() && part.front() == '$') part.remove_prefix(1);
    int row = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), row);
    if (part.empty() || ec != std::errc{} || end != part.data() + part.size() || row < 1 ||
        row > kMaxRows) {
      Refuse("Linhas de título inválidas: \"" + rows + "\"");
    }
    return row;
  };
  const std::size_t colon = rows.find(':');
  const std::string_view all(rows);
  const int first = row_of(all.substr(0, colon));
  const int last = colon == std::string::npos ? first : row_of(all.substr(colon + 1));
  layout_.title_first = std::min(first, last);
  layout_.title_last = std::max(first, last);
}

void WorkbookApplication::ActiveWindowSplitRow(int rows) {
  NeedWorkbook();
  if (rows < 0 || rows >= kMaxRows) Refuse("Linha de divisão inválida: " + std::to_string(rows));
  layout_.split_row = rows;
}

void WorkbookApplication::ActiveWindowFreezePanes(bool frozen) {
  NeedWorkbook();
  layout_.frozen = frozen;
}

void WorkbookApplication::RangeAutoFilter(const std::string& first, const std::string& last) {
  NeedWorkbook();
  const Position a = ParseCellName(first);
  const Position b = ParseCellName(last);
  layout_.filter.emplace(Position{std::min(a.row, b.row), std::min(a.column, b.column)},
                         Position{std::max(a.row, b.row), std::max(a.column, b.column)});
}

int WorkbookApplication::UsedLastColumn() const {
  std::size_t last = 0;
  for (const auto& cells : rows_) {
    for (std::size_t c = cells.size(); c > last; --c) {
      if (cells[c - 1].used) {
        last = c;
        break;
      }
    }
  }
  return static_cast<int>(last);
}

int WorkbookApplication::PrintedLastColumn() const {
  const auto width_of = [this](std::size_t c) {
    return c < widths_.size() && widths_[c] > 0 ? widths_[c] : kDefaultWidth;
  };
  const int used = UsedLastColumn();
  int last = used;
  for (const auto& cells : rows_) {
    for (std::size_t c = 0; c < cells.size(); ++c) {
      const Cell& cell = cells[c];
      if (cell.kind != Cell::Kind::Text) continue;
      double rest = ShownWidth(text_chars_[cell.text], styles_[cell.style]) - width_of(c);
      std::size_t next = c + 1;
      // Over the empty cells to its right, as a left-aligned text runs on.
      while (rest > 0 && (next >= cells.size() || cells[next].kind == Cell::Kind::Empty) &&
             next < static_cast<std::size_t>(kMaxColumns)) {
        rest -= width_of(next);
        ++next;
      }
      last = std::max(last, static_cast<int>(next));
    }
  }
  return last;
}

void WorkbookApplication::WritePageLayout(lxw_worksheet* ws, std::size_t rows,
                                          int printed_last_column) const {
  const PageLayout& l = layout_;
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

WorkbookOptions WorkbookOptions::FromSettings(const env::Settings& settings) {
  WorkbookOptions options;
  options.folder = env::SpreadsheetFolderPath(settings);
  options.viewer = settings.Get("spreadsheet", "viewer", "xdg-open");
  options.format = ui::CurrentFormat();
  return options;
}

void CheckOutputFolder(const std::filesystem::path& folder, bool create) {
  const std::filesystem::path where = folder.empty() ? "." : folder;
  const auto fail = [&](const std::string& reason) {
    throw std::runtime_error("Não é possível gravar planilhas na pasta \"" + where.string() +
                             "\": " + reason);
  };
  std::error_code ec;
  if (create && !std::filesystem::exists(where, ec)) {
    std::filesystem::create_directories(where, ec);
    if (ec) fail(env::SystemReason(ec.value()));
  }
  if (!std::filesystem::is_directory(where, ec)) {
    fail(env::SystemReason(ec ? ec.value() : ENOTDIR));
  }
  if (::access(where.c_str(), W_OK | X_OK) != 0) fail(env::SystemReason(errno));
}

std::unique_ptr<ApplicationObject> StartWorkbook(const WorkbookOptions& options) {
  if (options.file.empty()) {
    CheckOutputFolder(options.folder, true);
  } else {
    CheckOutputFolder(options.file.parent_path(), false);
  }
  return std::make_unique<WorkbookApplication>(options);
}

ApplicationFactory WorkbookFactory(WorkbookOptions options) {
  return [options = std::move(options)] { return StartWorkbook(options); };
}

std::string ToWorkbookNotation(const std::string& picture, const ui::FormatSettings& format) {
  std::string out;
  bool quoted = false;
  for (std::size_t i = 0; i < picture.size(); ++i) {
    const char c = picture[i];
    if (c == '"') {
      quoted = !quoted;
      out += c;
    } else if (quoted) {
      out += c;
    } else if (c == '\\' && i + 1 < picture.size()) {
      out += c;
      out += picture[++i];
    } else if (c == format.decimal_separator) {
      out += '.';
    } else if (c == format.thousands_separator) {
      out += ',';
    } else {
      out += c;
    }
  }
  return out;
}

namespace {
// How long a viewer may take to give up and still be told of.
constexpr int kViewerGraceMs = 1000;
}  // namespace

std::string LaunchViewer(const std::string& viewer, const std::filesystem::path& path) {
  std::vector<std::string> words;
  for (std::size_t i = 0; i < viewer.size();) {
    const std::size_t start = viewer.find_first_not_of(' ', i);
    if (start == std::string::npos) break;
    const std::size_t end = viewer.find(' ', start);
    words.push_back(
        viewer.substr(start, end == std::string::npos ? std::string::npos : end - start));
    i = end == std::string::npos ? viewer.size() : end;
  }
  if (words.empty()) return "nenhum programa indicado";
  words.push_back(path.string());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  // The viewer runs on its own: a child starts it and leaves at once, so it
  // is never waited for and never left as a zombie. A pipe closed by exec
  // tells whether it started.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return env::SystemReason(errno);
  const pid_t child = ::fork();
  if (child < 0) {
    const int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    return env::SystemReason(err);
  }
  if (child == 0) {
    ::close(report[0]);
    ::setsid();
    const pid_t viewer_pid = ::fork();
    if (viewer_pid == 0) {
      const int devnull = ::open("/dev/null", O_RDWR);
      if (devnull >= 0) {
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
      }
      ::execvp(argv[0], argv.data());
      const int err = errno;
      [[maybe_unused]] const auto n = ::write(report[1], &err, sizeof err);
      ::_exit(127);
    }
    if (viewer_pid < 0) {
      const int err = errno;
      [[maybe_unused]] const auto n = ::write(report[1], &err, sizeof err);
      ::_exit(0);
    }
    // A viewer that gives up at once says so by its exit status, told as the
    // negative code (after the reason of a failed exec, which comes first).
    const timespec tick{0, 10'000'000};
    for (int waited = 0; waited < kViewerGraceMs; waited += 10) {
      int status = 0;
      const pid_t ended = ::waitpid(viewer_pid, &status, WNOHANG);
      if (ended == viewer_pid) {
        if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
          const int code = -WEXITSTATUS(status);
          [[maybe_unused]] const auto n = ::write(report[1], &code, sizeof code);
        }
        break;
      }
      if (ended < 0 && errno != EINTR) break;
      ::nanosleep(&tick, nullptr);
    }
    ::_exit(0);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t n;
  while ((n = ::read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n != static_cast<ssize_t>(sizeof err)) return {};
  if (err < 0) return "o programa terminou sem abri-la (código " + std::to_string(-err) + ")";
  return env::SystemReason(err);
}

}  // namespace spreadsheet
