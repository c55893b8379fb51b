#include "export/exporter.h"

#include <array>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "platform/env/encoding.h"
#include "platform/env/strings.h"
#include "platform/memtable/memtable.h"
#include "platform/ui/colours.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/progress.h"

namespace exporting {
namespace {

using memtable::FieldType;

// Sums are kept for this many columns.
constexpr int kSumColumns = 80;
// Entries of the column spec, the totals and the colour lists are read
// within this many characters from where they were found.
constexpr std::size_t kEntryWindow = 1000;
constexpr const char* kNoGroupYet = "-@";
constexpr spreadsheet::Colour kShading = 15461355;  // EBEBEB, light grey

// Upper case of the letters a to z only, so offsets stay those of text.
std::string UpperAZ(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string Window(std::string_view text, std::size_t from) {
  return env::Utf8Prefix(text.substr(from), kEntryWindow);
}

// The text between open and the next close in window (to its end when there
// is no close).
std::string Between(const std::string& window, std::size_t open, char close) {
  const std::size_t end = window.find(close, open + 1);
  return window.substr(open + 1, end == std::string::npos ? std::string::npos : end - open - 1);
}

// The per-cell picture rule, with the display format already converted.
std::string CellPicture(double v, std::string_view display_format, const std::string& p,
                        const ui::FormatSettings& format) {
  const char decimal = format.decimal_separator;
  const std::size_t p_point = p.find(decimal);
  if (p_point == std::string::npos) return {};
  const std::string shown = ui::FormatFloat(display_format, v, format);
  const std::size_t t_point = shown.find(decimal);
  if (t_point == std::string::npos) return p.substr(0, p_point);
  const std::string_view decimals = env::TrimBlanks(std::string_view(shown).substr(t_point + 1));
  return p.substr(0, p_point) + decimal +
         RepeatText("0", static_cast<int>(env::Utf8Length(decimals)));
}

// Stands in for an application that could not be started or would not add
// a workbook: every later call fails with the reason.
class NotStarted : public spreadsheet::ApplicationObject {
 public:
  explicit NotStarted(std::string reason) : reason_(std::move(reason)) {}
  void WorkbooksAdd(int) override { Fail(); }
  void CellsFontBold(int, int, bool) override { Fail(); }
  void CellsFontSize(int, int, int) override { Fail(); }
  void CellsValue(int, int, const spreadsheet::CellValue&) override { Fail(); }
  void CellsNumberFormat(int, int, const std::string&) override { Fail(); }
  void RangeBordersLineStyle(const std::string&, const std::string&, int) override { Fail(); }
  void RangeNumberFormat(const std::string&, const std::string&, const std::string&) override {
    Fail();
  }
  void RangeInteriorColor(const std::string&, const std::string&, spreadsheet::Colour) override {
    Fail();
  }
  void ColumnsAutoFit() override { Fail(); }
  void SetVisible(bool) override { Fail(); }
  void ApplicationWindowState(int) override { Fail(); }
  void PageSetupOrientation(int) override { Fail(); }
  void PageSetupFitToPagesWide(int) override { Fail(); }
  void PageSetupFitToPagesTall(int) override { Fail(); }
  void PageSetupPrintTitleRows(const std::string&) override { Fail(); }
  void ActiveWindowSplitRow(int) override { Fail(); }
  void ActiveWindowFreezePanes(bool) override { Fail(); }
  void RangeAutoFilter(const std::string&, const std::string&) override { Fail(); }

 private:
  [[noreturn]] void Fail() const { throw std::runtime_error(reason_); }
  std::string reason_;
};

// What the export needs of one column, read once.
struct Column {
  std::string name;
  std::string label;
  std::string upper_label;
  FieldType type = FieldType::String;
  std::string display_format;
  std::string converted_format;  // display_format in the system's notation
  bool summed = false;
  // Per-cell pictures by value: quantities repeat, and formatting each one
  // is most of the time spent on a number cell.
  std::unordered_map<double, std::string> pictures;  // numeric and listed in TotalsList
  bool Numeric() const { return type == FieldType::Float || type == FieldType::Integer; }
};

class Export {
 public:
  Export(const ExportArguments& args, const ExportServices& services)
      : a_(args),
        s_(services),
        format_(services.format != nullptr ? *services.format : ui::CurrentFormat()) {}

  ExportOutcome Run() {
    memtable::Table& table = a_.Table;
    // 1.
    if (!table.Active()) return ExportOutcome::NotOpen;
    // 2.
    grand_.fill(0);
    group_.fill(0);
    std::string key = kNoGroupYet;
    if (!a_.TotalsList.empty()) totals_ = ";" + std::string(env::TrimBlanks(a_.TotalsList)) + ";";
    // 3.
    const int field_count = static_cast<int>(table.FieldDefs().size());
    nc_ = a_.ColumnCount == -1 ? field_count : a_.ColumnCount;
    const int n = static_cast<int>(table.RecordCount());
    // 4.
    if (n == 0) {
      s_.dialogs.ShowMessage(kNoRowsMessage);
      return ExportOutcome::NoRows;
    }
    // The sums have room for 80 columns; more would be written past them.
    if ((!a_.TotalsList.empty() || !a_.GroupFields.empty()) && nc_ > kSumColumns) {
      s_.dialogs.ShowWarning("Erro", std::string(kFailureMessage) +
                                         "Com totais ou subtotais exportam-se no máximo 80 "
                                         "colunas (pedidas: " +
                                         std::to_string(nc_) + ").");
      return ExportOutcome::Failed;
    }
    // 5.
    std::unique_ptr<spreadsheet::ApplicationObject> started;
    spreadsheet::ApplicationObject* app = nullptr;
    std::unique_ptr<spreadsheet::ApplicationObject> stand_in;
    try {
      started = s_.start();
      started->Workbooks().add(1);
      app = started.get();
    } catch (const std::exception& e) {
      s_.dialogs.ShowWarning("Erro", kCannotStartMessage);
      stand_in = std::make_unique<NotStarted>(e.what());
      app = stand_in.get();
    }
    ExportOutcome outcome = ExportOutcome::Shown;
    try {
      Fill(*app, key, n);
    } catch (const std::exception& e) {
      s_.dialogs.ShowWarning("Erro", std::string(kFailureMessage) + e.what());
      // The partly filled workbook stays open for the user.
      try {
        app->visible(true);
      } catch (const std::exception&) {
      }
      try {
        app->Application().WindowState(spreadsheet::kMinimized);
        app->Application().WindowState(spreadsheet::kMaximized);
      } catch (const std::exception&) {
      }
      outcome = ExportOutcome::Failed;
    }
    // 18.
    if (a_.Progress != nullptr) a_.Progress->Reset();
    return outcome;
  }

 private:
  void Fill(spreadsheet::ApplicationObject& app, std::string& key, int n) {
    memtable::Table& table = a_.Table;
    if (nc_ < 1) throw std::runtime_error("Número de colunas inválido: " + std::to_string(nc_));
    ReadColumns();
    // 6.
    table.First();
    // 7. Top block.
    int height = 0;
    const bool titled = !a_.Title.empty();
    const bool subtitled = !a_.Subtitle.empty();
    if (titled) {
      app.cells(1, a_.TitleColumn).font().bold(true);
      app.cells(1, a_.TitleColumn).font().size(14);
      if (nc_ != a_.TitleColumn) {
        const env::DateTime now = s_.now();
        app.cells(1, nc_) = ui::FormatDate(env::DateOf(now), format_);
        app.cells(2, nc_) = ui::FormatTime(now, format_);
      }
    }
    const int subtitle_row = titled ? 2 : 1;
    if (subtitled) {
      app.cells(subtitle_row, a_.TitleColumn).font().bold(true);
      app.cells(subtitle_row, a_.TitleColumn).font().size(12);
    }
    if (titled && subtitled) {
      height = 3;
    } else if (titled || subtitled) {
      height = 2;
    }
    // 8.
    if (a_.Progress != nullptr) a_.Progress->SetMax(n);
    // 9. Data and subtotal rows; k counts the rows written.
    int k = 0;
    int subtotals = 0;
    while (!table.Eof()) {
      if (a_.Progress != nullptr) {
        a_.Progress->Step();
        if (a_.Progress->Position() % 20 == 0) a_.Progress->ProcessPendingEvents();
      }
      if (key == kNoGroupYet) key = GroupKeyOf(table, a_.GroupFields);
      const int row = height + 2 + k;
      for (int j = 1; j <= nc_; ++j) {
        Column& col = columns_[static_cast<std::size_t>(j - 1)];
        if (col.summed) {
          const double v = table.AsFloat(col.name);
          grand_[static_cast<std::size_t>(j - 1)] += v;
          group_[static_cast<std::size_t>(j - 1)] += v;
        }
        WriteCell(app, row, j, col);
      }
      table.Next();
      ++k;
      if (!a_.GroupFields.empty()) {
        const bool end = table.Eof();
        std::string next_key;
        if (!end) next_key = GroupKeyOf(table, a_.GroupFields);
        if (end || (key != kNoGroupYet && key != next_key)) {
          WriteSubtotalRow(app, height + 2 + k);
          key = end ? std::string(kNoGroupYet) : next_key;
          ++k;
          ++subtotals;
          group_.fill(0);
        }
      }
    }
    // 10.
    const std::string spec = " " + a_.ColumnSpec;
    const int last_row =
        !a_.TotalsList.empty() ? height + 2 + n + subtotals : height + 1 + n + subtotals;
    const std::string last_letters = ColumnLetters(nc_);
    // 11.
    if (a_.Framed == "S") {
      app.RANGE("A" + std::to_string(height + 1), last_letters + std::to_string(last_row))
          .Borders()
          .LineStyle(spreadsheet::kContinuous);
    }
    // 12. Header row and column pictures.
    const std::string upper_spec = UpperAZ(spec);
    for (int j = 1; j <= nc_; ++j) {
      const Column& col = columns_[static_cast<std::size_t>(j - 1)];
      std::string caption = col.label;
      std::string picture;
      const std::size_t at = upper_spec.find(" " + col.upper_label + "=>");
      if (at != std::string::npos) {
        const std::string window = Window(spec, at);
        const std::size_t open = 1 + col.upper_label.size() + 2;  // the opening quote
        caption = open < window.size() ? Between(window, open, '\'') : std::string();
        if (const std::size_t bracket = caption.find('['); bracket != std::string::npos) {
          picture = Between(caption, bracket, ']');
          caption.resize(bracket);
        }
      }
      app.cells(height + 1, j) = caption;
      if (a_.Framed == "S") app.cells(height + 1, j).font().bold(true);
      if (!picture.empty()) {
        const std::string letters = ColumnLetters(j);
        app.RANGE(letters + std::to_string(height + 2),
                  letters + std::to_string(height + 1 + n + subtotals))
            .NumberFormat(ConvertPicture(picture, format_));
      }
    }
    // 13. Totals row.
    if (!a_.TotalsList.empty()) {
      const int row = height + 2 + n + subtotals;
      const std::string upper_totals = UpperAZ(totals_);
      for (int j = 1; j <= nc_; ++j) {
        const Column& col = columns_[static_cast<std::size_t>(j - 1)];
        app.cells(row, j).font().bold(true);
        const std::size_t with_picture = upper_totals.find(";" + col.upper_label + "[");
        const std::size_t plain = upper_totals.find(";" + col.upper_label + ";");
        if (with_picture == std::string::npos && plain == std::string::npos) {
          if (j == 1) app.cells(row, j) = std::string("Totais");
          continue;
        }
        std::string picture;
        if (with_picture != std::string::npos) {
          picture = Between(Window(totals_, with_picture), col.upper_label.size() + 1, ']');
        }
        const double sum = grand_[static_cast<std::size_t>(j - 1)];
        app.cells(row, j) = sum;
        if (!picture.empty()) {
          app.cells(row, j).NumberFormat(ConvertPicture(picture, format_));
        } else if (col.type == FieldType::Float && !col.display_format.empty()) {
          const std::string own = PerCellPicture(sum, col.display_format, format_);
          if (!own.empty()) app.cells(row, j).NumberFormat(own);
        }
      }
    }
    // 14. Shading of every second row below the header.
    if (a_.Striped == "S") {
      for (int row = height + 2; row <= last_row; row += 2) {
        app.RANGE("A" + std::to_string(row), last_letters + std::to_string(row))
            .Interior()
            .Color(kShading);
      }
    }
    // 15. Column colours, over the shading.
    if (!a_.ColourList.empty()) {
      const std::string colours = ";" + std::string(env::TrimBlanks(a_.ColourList)) + ";";
      const std::string upper_colours = UpperAZ(colours);
      for (int j = 1; j <= nc_; ++j) {
        const Column& col = columns_[static_cast<std::size_t>(j - 1)];
        const std::size_t at = upper_colours.find(";" + col.upper_label + "[");
        if (at == std::string::npos) continue;
        const std::string name = Between(Window(colours, at), col.upper_label.size() + 1, ']');
        const spreadsheet::Colour colour = ui::StringToColor(name);
        const std::string letters = ColumnLetters(j);
        app.RANGE(letters + std::to_string(height + 1), letters + std::to_string(last_row))
            .Interior()
            .Color(colour);
      }
    }
    // 16. Widths first, so title and subtitle do not widen their column.
    app.columns().AutoFit();
    if (titled) app.cells(1, a_.TitleColumn) = a_.Title;
    if (subtitled) app.cells(subtitle_row, a_.TitleColumn) = a_.Subtitle;
    if (a_.PageSetup) SetUpPages(app, height + 1, height + 1 + n + subtotals, last_letters);
    // 17.
    app.visible(true);
    app.Application().WindowState(spreadsheet::kMinimized);
    app.Application().WindowState(spreadsheet::kMaximized);
  }

  // The page set-up, on a sheet whose captions are in header_row and whose
  // data and subtotal rows end at last_data_row.
  static void SetUpPages(spreadsheet::ApplicationObject& app, int header_row, int last_data_row,
                         const std::string& last_letters) {
    app.PageSetup().Orientation(spreadsheet::kLandscape);
    app.PageSetup().FitToPagesWide(1);
    app.PageSetup().FitToPagesTall(0);
    app.PageSetup().PrintTitleRows("$1:$" + std::to_string(header_row));
    app.ActiveWindow().SplitRow(header_row);
    app.ActiveWindow().FreezePanes(true);
    app.RANGE("A" + std::to_string(header_row), last_letters + std::to_string(last_data_row))
        .AutoFilter();
  }

  void ReadColumns() {
    const auto& defs = a_.Table.FieldDefs();
    if (static_cast<std::size_t>(nc_) > defs.size()) {
      throw std::runtime_error("A tabela " + a_.Table.Name() + " tem " +
                               std::to_string(defs.size()) + " campos; pedidas " +
                               std::to_string(nc_) + " colunas");
    }
    const std::string upper_totals = UpperAZ(totals_);
    columns_.clear();
    for (int j = 0; j < nc_; ++j) {
      const memtable::FieldDef& def = defs[static_cast<std::size_t>(j)];
      Column col;
      col.name = def.name;
      col.label = a_.Table.DisplayLabel(static_cast<std::size_t>(j));
      col.upper_label = UpperAZ(col.label);
      col.type = def.type;
      col.display_format = def.display_format;
      col.converted_format = ConvertPicture(def.display_format, format_);
      // Case is ignored here as in the totals row, so a listed "estoque"
      // sums the column labelled ESTOQUE.
      col.summed = col.Numeric() && !totals_.empty() &&
                   (upper_totals.find(";" + col.upper_label + ";") != std::string::npos ||
                    upper_totals.find(";" + col.upper_label + "[") != std::string::npos);
      columns_.push_back(std::move(col));
    }
  }

  static std::string QuotedFormula(const std::string& text) { return "=\"" + text + "\""; }

  static const std::string& CachedPicture(Column& col, double v, const ui::FormatSettings& format) {
    constexpr std::size_t kCachedValues = 4096;
    if (const auto it = col.pictures.find(v); it != col.pictures.end()) return it->second;
    std::string picture = CellPicture(v, col.display_format, col.converted_format, format);
    if (col.pictures.size() >= kCachedValues) col.pictures.clear();
    return col.pictures.emplace(v, std::move(picture)).first->second;
  }

  void WriteCell(spreadsheet::ApplicationObject& app, int row, int j, Column& col) {
    const memtable::Table& table = a_.Table;
    switch (col.type) {
      case FieldType::Float: {
        const memtable::Value value = table.Get(col.name);
        const double* number = std::get_if<double>(&value);
        if (number == nullptr) return;
        const double v = *number;
        app.cells(row, j) = v;
        if (!col.display_format.empty()) {
          const std::string& picture = CachedPicture(col, v, format_);
          if (!picture.empty()) app.cells(row, j).NumberFormat(picture);
        }
        return;
      }
      case FieldType::Integer:
        app.cells(row, j) = table.AsString(col.name);
        return;
      case FieldType::Date:
      case FieldType::DateTime: {
        const memtable::Value v = table.Get(col.name);
        std::optional<env::DateTime> when;
        std::string text;
        if (const auto* d = std::get_if<env::Date>(&v)) {
          when = env::AtMidnight(*d);
          text = ui::FormatDate(*d, format_);
        } else if (const auto* dt = std::get_if<env::DateTime>(&v)) {
          when = *dt;
          text = ui::FormatDateTime(*dt, format_);
        }
        constexpr env::Date kFirstDay{std::chrono::year{1900}, std::chrono::January,
                                      std::chrono::day{1}};
        if (when && env::DateOf(*when) >= kFirstDay) {
          app.cells(row, j) = *when;
        } else {
          app.cells(row, j) = QuotedFormula(text);
        }
        return;
      }
      case FieldType::String: {
        const std::string text = table.AsString(col.name);
        // A double quote would end the formula's text early: such texts go
        // in as they are, but for one that begins with "=", which would be
        // taken for a formula; there the quotes are doubled, which the
        // formula's text shows as one.
        if (text.find('"') != std::string::npos) {
          if (text.front() != '=') {
            app.cells(row, j) = text;
            return;
          }
          app.cells(row, j) = QuotedFormula(ReplaceChar(text, '"', "\"\""));
          return;
        }
        try {
          app.cells(row, j) = QuotedFormula(text);
        } catch (const spreadsheet::Refused&) {
          app.cells(row, j) = text;
        }
        return;
      }
    }
  }

  void WriteSubtotalRow(spreadsheet::ApplicationObject& app, int row) {
    app.cells(row, 1) = std::string("SubTotal");
    app.cells(row, 1).font().bold(true);
    for (int j = 2; j <= nc_; ++j) {
      const Column& col = columns_[static_cast<std::size_t>(j - 1)];
      if (col.summed) {
        app.cells(row, j) = group_[static_cast<std::size_t>(j - 1)];
        if (col.type == FieldType::Float && !col.display_format.empty()) {
          app.cells(row, j).NumberFormat(SubtotalPicture(col.display_format, format_));
        }
      }
      app.cells(row, j).font().bold(true);
    }
  }

  const ExportArguments& a_;
  const ExportServices& s_;
  const ui::FormatSettings& format_;
  int nc_ = 0;
  std::string totals_;
  std::array<double, kSumColumns> grand_{};
  std::array<double, kSumColumns> group_{};
  std::vector<Column> columns_;
};

}  // namespace

ExportOutcome ExportToSpreadsheet(const ExportArguments& args, const ExportServices& services) {
  return Export(args, services).Run();
}

std::string ColumnLetters(int column) {
  std::string letters;
  for (int n = column; n > 0; n = (n - 1) / 26) {
    letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  }
  return letters;
}

std::string GroupKeyOf(const memtable::Table& table, std::string_view group_fields) {
  std::string key;
  if (group_fields.empty()) return key;
  for (;;) {
    const std::size_t sep = group_fields.find(';');
    key += table.AsString(group_fields.substr(0, sep));
    if (sep == std::string_view::npos) break;
    group_fields.remove_prefix(sep + 1);
  }
  return key;
}

std::string RepeatText(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

std::string ReplaceChar(std::string_view text, char from, std::string_view to) {
  std::string out;
  for (const char c : text) {
    if (c == from) {
      out += to;
    } else {
      out += c;
    }
  }
  return out;
}

std::string ConvertPicture(std::string_view picture, const ui::FormatSettings& format) {
  // Three replacements in this order, so the two characters swap (and a ":"
  // already in the picture ends up as the decimal separator).
  std::string p = ReplaceChar(picture, '.', ":");
  p = ReplaceChar(p, ',', std::string(1, format.thousands_separator));
  return ReplaceChar(p, ':', std::string(1, format.decimal_separator));
}

std::string PerCellPicture(double v, std::string_view display_format,
                           const ui::FormatSettings& format) {
  return CellPicture(v, display_format, ConvertPicture(display_format, format), format);
}

std::string SubtotalPicture(std::string_view display_format, const ui::FormatSettings& format) {
  std::string p = ConvertPicture(display_format, format);
  while (p.size() > 1 && p.back() == '#') p.pop_back();
  return p;
}

}  // namespace exporting
