/*
 * Answers the exporter's automation calls by filling a sheet in memory, then writes it as a
 * workbook file and hands that file to a viewer. The calls have an order: WorkbooksAdd starts an
 * empty sheet, the cell, range and page calls fill it, and SetVisible(true) saves and opens it.
 * Saving empties the sheet's rows, so given_over_ and written_ record how far it got and decide
 * what later calls may do. ShowSheets takes a shorter path, from finished sheets straight to a new
 * file. Both paths check the output folder first and end in OpenWritten.
 */
#include "platform/spreadsheet/workbook.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/env/files.h"
#include "platform/env/folders.h"
#include "platform/env/detached_program.h"
#include "platform/env/settings.h"
#include "platform/env/system_reason.h"
#include "platform/spreadsheet/autofit.h"
#include "platform/spreadsheet/file_name.h"
#include "platform/spreadsheet/sheet.h"
#include "platform/spreadsheet/xlsx_writer.h"
#include "platform/ui/dialogs.h"

namespace spreadsheet {
namespace {

// A formula that is one quoted text ("=\"a\"\"b\"" is a"b); nullopt for
// anything else.
std::optional<std::string> QuotedTextFormula(std::string_view formula) {
  // The caller has already seen the leading "=", so one character can be dropped; on an empty view
  // substr(1) would throw.
  std::string_view body = formula.substr(1);
  while (!body.empty() && body.front() == ' ') body.remove_prefix(1);
  while (!body.empty() && body.back() == ' ') body.remove_suffix(1);
  // The size test is for a lone quote, which is both the first and the last character.
  if (body.size() < 2 || body.front() != '"' || body.back() != '"') return std::nullopt;
  const std::string_view inner = body.substr(1, body.size() - 2);
  if (inner.find('"') == std::string_view::npos) return std::string(inner);
  std::string text;
  for (std::size_t i = 0; i < inner.size(); ++i) {
    // Inside the outer quotes a quote counts only when doubled. In ="a"&"b" the inner part is
    // a"&"b, whose first quote is followed by &, so it is an expression and not one text.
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

// The application the exporter drives: its calls checked as the
// spreadsheet program would check them, the sheet kept in memory, written
// and opened when made visible.
// Tells of a workbook written and opens it with the viewer; a viewer that
// cannot start is reported through the dialogs (thrown without them).
void OpenWritten(const WorkbookOptions& options, const std::filesystem::path& path) {
  // Called before the viewer starts, so the caller learns of the file even when opening it fails.
  if (options.saved) options.saved(path);
  if (options.viewer.empty() || options.viewer == "none") return;
  const std::string failure = LaunchViewer(options.viewer, path);
  if (failure.empty()) return;
  const std::string text = "A planilha foi gravada em \"" + path.string() +
                           "\", mas não foi possível abri-la com \"" + options.viewer +
                           "\": " + failure;
  if (options.dialogs == nullptr) throw std::runtime_error(text);
  options.dialogs->ShowWarning("Erro", text);
}

// Checks values and positions before they reach the sheet, which indexes its rows without checks
// of its own. It holds one workbook at a time.
class WorkbookApplication : public ApplicationObject {
 public:
  explicit WorkbookApplication(WorkbookOptions options) : options_(std::move(options)) {}

  // Drops the sheet held so far; a file already written from it stays on disk. When options_.file
  // is set, the next save replaces that same file.
  void WorkbooksAdd(int) override {
    sheet_.Clear();
    written_.clear();
    given_over_ = false;
    has_workbook_ = true;
    shown_ = false;
  }
  void CellsFontBold(int row, int column, bool bold) override {
    SheetCell& cell = At(row, column);
    // Restyle changes a copy of the shared style and points this cell at the result, so other
    // cells with the old style keep it.
    sheet_.Restyle(cell, [bold](Style& s) { s.bold = bold; });
  }
  void CellsFontSize(int row, int column, int points) override {
    if (points < 1 || points > 409) Refuse("Tamanho de fonte inválido: " + std::to_string(points));
    SheetCell& cell = At(row, column);
    // Style holds the size in eight bits: 256 to 409 points are accepted but kept as 255, where a
    // bare cast would turn 300 into 44.
    const auto size = static_cast<std::uint8_t>(std::min(points, 255));
    sheet_.Restyle(cell, [size](Style& s) { s.size = size; });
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
      // Refusals come before At, which marks the cell as used, so a refused text leaves the sheet
      // as it was.
      if (shown.size() > 32767) Refuse("Texto longo demais para uma célula");
      SheetCell& cell = At(row, column);
      // An empty text clears the value but not the style: the cell stays used, and the writer
      // still puts out a blank cell if it has a style.
      cell.kind = shown.empty() ? SheetCell::Kind::Empty : SheetCell::Kind::Text;
      cell.text = shown.empty() ? 0 : sheet_.TextIndex(shown);
    } else if (const auto* number = std::get_if<double>(&value)) {
      if (!std::isfinite(*number)) Refuse("A planilha não aceita o número dado");
      SheetCell& cell = At(row, column);
      cell.kind = SheetCell::Kind::Number;
      cell.number = *number;
    } else {
      const env::DateTime date = std::get<env::DateTime>(value);
      const env::Date day = env::DateOf(date);
      // Whole days are compared, so any time on 31 December 9999 is still accepted.
      if (day < env::Date{std::chrono::year{1900}, std::chrono::January, std::chrono::day{1}} ||
          day > env::Date{std::chrono::year{9999}, std::chrono::December, std::chrono::day{31}}) {
        Refuse("A planilha não aceita datas antes de 1900 ou depois de 9999");
      }
      SheetCell& cell = At(row, column);
      cell.kind = SheetCell::Kind::Date;
      // A double holds these milliseconds exactly: the end of 9999 is about 2.5e14, far below
      // 2^53, about 9.0e15. Dates before 1970 are negative.
      cell.number = static_cast<double>(date.time_since_epoch().count());
    }
  }
  void CellsNumberFormat(int row, int column, const std::string& picture) override {
    SheetCell& cell = At(row, column);
    const std::uint16_t format = FormatIndex(picture);
    sheet_.Restyle(cell, [format](Style& s) { s.format = format; });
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
    // Red is in the low byte, so 255 is pure red. Style's own mark for no fill, -1, is refused
    // here, so this call sets a fill but cannot remove one.
    if (colour < 0 || colour > 0xFFFFFF) Refuse("Cor inválida: " + std::to_string(colour));
    ForRange(first, last, [colour](Style& s) { s.fill = colour; });
  }
  void ColumnsAutoFit() override {
    NeedWorkbook();
    FitColumns(sheet_, options_.format);
  }
  void SetVisible(bool visible) override {
    NeedWorkbook();
    // Hiding only clears shown_, and showing a sheet already shown changes nothing. Showing,
    // hiding and showing again therefore reaches the code below twice, and the second time opens
    // the file already written.
    if (!visible || shown_) {
      shown_ = visible && shown_;
      return;
    }
    // A sheet given over to its file is shown again from that file; one
    // whose writing failed is gone with it.
    if (given_over_ && written_.empty()) Refuse("A planilha não pôde ser gravada");
    const std::filesystem::path path = written_.empty() ? Save() : written_;
    // Set before the viewer is started: if OpenWritten throws, the file exists and the sheet
    // counts as shown, so another SetVisible(true) does nothing until it is hidden.
    shown_ = true;
    OpenWritten(options_, path);
  }
  void ApplicationWindowState(int) override {}
  void PageSetupOrientation(int orientation) override;
  void PageSetupFitToPagesWide(int pages) override;
  void PageSetupFitToPagesTall(int pages) override;
  void PageSetupPrintTitleRows(const std::string& rows) override;
  void PageSetupPaperSize(int paper) override;
  void PageSetupCenterFooter(const std::string& text) override;
  void ActiveWindowSplitRow(int rows) override;
  void ActiveWindowFreezePanes(bool frozen) override;
  void RangeAutoFilter(const std::string& first, const std::string& last) override;

 private:
  static constexpr int kLineStyleNone = -4142;

  void NeedWorkbook() const {
    if (!has_workbook_) Refuse("Nenhuma pasta de trabalho aberta");
  }
  // Needed by calls that touch cells: the writer frees each row once written, so after a save
  // begins there are no cells left to change.
  void NeedSheet() const {
    NeedWorkbook();
    if (given_over_) Refuse("A planilha já foi gravada e não pode mais ser alterada");
  }

  SheetCell& At(int row, int column) {
    NeedSheet();
    // Must come before sheet_.At, which subtracts 1 and converts to an unsigned index: row 0 would
    // become a huge one.
    CheckCell(row, column);
    return sheet_.At(row, column);
  }

  template <typename F>
  void ForRange(const std::string& first, const std::string& last, F change) {
    NeedSheet();
    const Position a = ParseCellName(first);
    const Position b = ParseCellName(last);
    // The corners may come in either order, as the sheet sorts them. Every cell in the range is
    // created and marked used, even one without a value.
    sheet_.ForRange(a, b, change);
  }

  // The index of a picture given in the system's notation.
  std::uint16_t FormatIndex(const std::string& picture) {
    if (picture != last_picture_) {
      // The index is stored before the picture, so if the conversion or Intern throws, the same
      // picture is not mistaken for a known one next time.
      last_format_ = sheet_.Intern(ToWorkbookNotation(picture, options_.format));
      last_picture_ = picture;
    }
    return last_format_;
  }

  std::filesystem::path Save() {
    std::filesystem::path shown = options_.file;
    const auto write = [this, &shown](const std::filesystem::path& temporary) {
      // Set inside the callback, not before it: a failure before writing begins leaves the sheet
      // whole, and a later SetVisible(true) can try again. After a failure during writing,
      // given_over_ is true with written_ empty, which SetVisible refuses.
      given_over_ = true;
      WriteXlsx(sheet_, temporary, shown, options_.format);
    };
    if (!options_.file.empty()) {
      env::ReplaceFileWhole(options_.file, write);
      // Assigned only after the replacement has returned, so written_ never names a file whose
      // writing failed.
      return written_ = options_.file;
    }
    // The title must be read now, while row 1 still has its cells.
    const std::string name = options_.name.empty() ? sheet_.Title() : options_.name;
    // The time is taken once, so the names tried differ only by their attempt number.
    const std::string stem = WorkbookStem(name, options_.now());
    // The writer uses this name only in its error messages. It is the first attempt's, so the file
    // may end up under a later one.
    shown = WorkbookFileName(options_.folder, stem, 1);
    return written_ = env::WriteNewFileWhole(
               [&](int attempt) { return WorkbookFileName(options_.folder, stem, attempt); },
               write);
  }

  WorkbookOptions options_;
  bool has_workbook_ = false;
  bool shown_ = false;
  Sheet sheet_;
  // Once written the sheet lives in its file: given_over_ from the start of
  // the writing, written_ the file once it is whole.
  bool given_over_ = false;
  std::filesystem::path written_;
  // The last picture given and its index: cells of a column mostly repeat it.
  std::string last_picture_;
  std::uint16_t last_format_ = 0;
};

void WorkbookApplication::PageSetupOrientation(int orientation) {
  NeedWorkbook();
  if (orientation != kPortrait && orientation != kLandscape) {
    Refuse("Orientação de página inválida: " + std::to_string(orientation));
  }
  sheet_.layout.orientation = orientation;
}

void WorkbookApplication::PageSetupFitToPagesWide(int pages) {
  NeedWorkbook();
  if (pages < 0 || pages > 32767) Refuse("Número de páginas inválido: " + std::to_string(pages));
  sheet_.layout.pages_wide = pages;
  // Setting one direction turns fitting on, so the other moves from -1, not fitted, to 0, as many
  // pages as needed. The writer casts both to 16 bits unsigned, where a leftover -1 would become
  // 65535.
  if (sheet_.layout.pages_tall < 0) sheet_.layout.pages_tall = 0;
}

void WorkbookApplication::PageSetupFitToPagesTall(int pages) {
  NeedWorkbook();
  if (pages < 0 || pages > 32767) Refuse("Número de páginas inválido: " + std::to_string(pages));
  sheet_.layout.pages_tall = pages;
  // The writer decides whether to fit by pages_wide alone; left at -1, the height given here would
  // be ignored.
  if (sheet_.layout.pages_wide < 0) sheet_.layout.pages_wide = 0;
}

void WorkbookApplication::PageSetupPaperSize(int paper) {
  NeedWorkbook();
  // The writer passes the paper on as one byte, so 256 would wrap to 0, the printer's default.
  if (paper < 0 || paper > 255) Refuse("Tamanho de papel inválido: " + std::to_string(paper));
  sheet_.layout.paper = paper;
}

void WorkbookApplication::PageSetupCenterFooter(const std::string& text) {
  NeedWorkbook();
  // The workbook's footer holds at most 255 characters with its "&C".
  if (text.size() > 250) Refuse("Rodapé longo demais");
  sheet_.layout.center_footer = text;
}

void WorkbookApplication::PageSetupPrintTitleRows(const std::string& rows) {
  NeedWorkbook();
  // "$1:$4" (the "$" optional); empty: none.
  if (rows.empty()) {
    sheet_.layout.title_first = sheet_.layout.title_last = 0;
    return;
  }
  const auto row_of = [&rows](std::string_view part) {
    if (!part.empty() && part.front() == '$') part.remove_prefix(1);
    int row = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), row);
    // The whole part must be a number: "$4" gives 4, while "4x" stops early, "-1" is below 1 and a
    // number too big for an int sets ec.
    if (part.empty() || ec != std::errc{} || end != part.data() + part.size() || row < 1 ||
        row > kMaxRows) {
      Refuse("Linhas de título inválidas: \"" + rows + "\"");
    }
    return row;
  };
  const std::size_t colon = rows.find(':');
  const std::string_view all(rows);
  // Without a colon substr takes the whole text, so "$3" means row 3 alone. "$4:$1" is stored as 1
  // to 4, and in "1:2:3" the second part "2:3" is refused.
  const int first = row_of(all.substr(0, colon));
  const int last = colon == std::string::npos ? first : row_of(all.substr(colon + 1));
  sheet_.layout.title_first = std::min(first, last);
  sheet_.layout.title_last = std::max(first, last);
}

void WorkbookApplication::ActiveWindowSplitRow(int rows) {
  NeedWorkbook();
  // At least one row must remain below the split. The writer freezes panes only when frozen is set
  // and split_row is above 0, so the two calls may come in either order.
  if (rows < 0 || rows >= kMaxRows) Refuse("Linha de divisão inválida: " + std::to_string(rows));
  sheet_.layout.split_row = rows;
}

void WorkbookApplication::ActiveWindowFreezePanes(bool frozen) {
  NeedWorkbook();
  sheet_.layout.frozen = frozen;
}

void WorkbookApplication::RangeAutoFilter(const std::string& first, const std::string& last) {
  NeedWorkbook();
  const Position a = ParseCellName(first);
  const Position b = ParseCellName(last);
  // Any two opposite corners will do: "C9" and "A2" are stored as A2 and C9. A second call
  // replaces the earlier filter.
  sheet_.layout.filter.emplace(Position{std::min(a.row, b.row), std::min(a.column, b.column)},
                               Position{std::max(a.row, b.row), std::max(a.column, b.column)});
}

// How long a viewer may take to give up and still be told of.
constexpr int kViewerGraceMs = 1000;

}  // namespace

// Leaves file, name, dialogs and saved at their defaults, so unless the caller sets dialogs, a
// viewer that fails to start is thrown.
WorkbookOptions WorkbookOptions::FromSettings(const env::Settings& settings) {
  WorkbookOptions options;
  options.folder = env::SpreadsheetFolderPath(settings);
  options.viewer = settings.Get("spreadsheet", "viewer", "xdg-open");
  options.format = ui::CurrentFormat();
  return options;
}

void CheckOutputFolder(const std::filesystem::path& folder, bool create) {
  // A bare file name has an empty parent path, which means the current directory.
  const std::filesystem::path where = folder.empty() ? "." : folder;
  const auto fail = [&](const std::string& reason) {
    throw std::runtime_error("Não é possível gravar planilhas na pasta \"" + where.string() +
                             "\": " + reason);
  };
  std::error_code ec;
  // Missing parent folders are made too. For a given file create is false, so its folder must
  // already exist.
  if (create && !std::filesystem::exists(where, ec)) {
    std::filesystem::create_directories(where, ec);
    if (ec) fail(env::SystemReason(ec.value()));
  }
  if (!std::filesystem::is_directory(where, ec)) {
    // When the path exists but is something else, such as a plain file, there is no error code, so
    // ENOTDIR supplies the reason.
    fail(env::SystemReason(ec ? ec.value() : ENOTDIR));
  }
  // Adding a file to a directory needs both write and search permission.
  if (::access(where.c_str(), W_OK | X_OK) != 0) fail(env::SystemReason(errno));
}

// The folder is checked at the start, so an unusable one is reported before the exporter fills a
// sheet.
std::unique_ptr<ApplicationObject> StartWorkbook(const WorkbookOptions& options) {
  if (options.file.empty()) {
    CheckOutputFolder(options.folder, true);
  } else {
    CheckOutputFolder(options.file.parent_path(), false);
  }
  return std::make_unique<WorkbookApplication>(options);
}

ApplicationFactory WorkbookFactory(WorkbookOptions options) {
  // The lambda keeps its own copy of the options; the folder is checked at each start, not when
  // the factory is made.
  return [options = std::move(options)] { return StartWorkbook(options); };
}

// One pass, one character at a time, because the two separators may trade places: with "," decimal
// and "." thousands, "#.##0,0" becomes "#,##0.0". Replacing one and then the other over the whole
// text would mix them up.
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
      // The escaped character is copied and skipped together with its backslash, so an escaped
      // quote does not open a quoted part and an escaped separator is not converted.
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

std::string LaunchViewer(const std::string& viewer, const std::filesystem::path& path) {
  std::vector<std::string> words = env::CommandWords(viewer);
  if (words.empty()) return "nenhum programa indicado";
  // Added after the splitting, as a word of its own, so spaces in the file name do not break it
  // up.
  words.push_back(path.string());
  return env::StartDetached(std::move(words), kViewerGraceMs);
}

std::filesystem::path ShowSheets(const std::vector<NamedSheet>& sheets, const std::string& name,
                                 const WorkbookOptions& options) {
  CheckOutputFolder(options.folder, true);
  const std::string stem = WorkbookStem(name, options.now());
  const std::filesystem::path shown = WorkbookFileName(options.folder, stem, 1);
  const std::filesystem::path path = env::WriteNewFileWhole(
      [&](int attempt) { return WorkbookFileName(options.folder, stem, attempt); },
      [&](const std::filesystem::path& temporary) {
        // Writing frees the rows of the caller's sheets, so they cannot be written a second time.
        WriteXlsx(sheets, temporary, shown, options.format);
      });
  // If this throws because the viewer failed, the file is already in place; the caller then has
  // its path only through options.saved.
  OpenWritten(options, path);
  return path;
}

}  // namespace spreadsheet
