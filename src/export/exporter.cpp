#include "export/exporter.h"

#include <array>
#include <memory>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "export/plan.h"
#include "platform/env/encoding.h"
#include "platform/env/strings.h"
#include "platform/memtable/memtable.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/progress.h"

namespace exporting {
namespace {

using memtable::FieldType;

// Sums are kept for this many columns.
constexpr int kSumColumns = 80;
// Marks that no group is open, so the next row's key is taken as the group's own instead of being
// compared.
constexpr const char* kNoGroupYet = "-@";
// The three bytes are equal, so the order in which the application reads red, green and blue does
// not matter.
constexpr spreadsheet::Colour kShading = 15461355;  // EBEBEB, light grey

// The per-cell picture rule, with the display format already converted.
std::string CellPicture(double v, std::string_view display_format, const std::string& p,
                        const ui::FormatSettings& format) {
  // Under Brazilian settings, with "#,##0.###" converted to p = "#.##0,###": 2.5 shows as "2,5",
  // one decimal, and gives "#.##0,0"; 3 shows as "3" and gives "#.##0", so no separator is left
  // hanging after a whole number.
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
  void PageSetupPaperSize(int) override { Fail(); }
  void PageSetupCenterFooter(const std::string&) override { Fail(); }
  void ActiveWindowSplitRow(int) override { Fail(); }
  void ActiveWindowFreezePanes(bool) override { Fail(); }
  void RangeAutoFilter(const std::string&, const std::string&) override { Fail(); }

 private:
  [[noreturn]] void Fail() const { throw std::runtime_error(reason_); }
  // An own copy, because the exception it was read from is gone once the handler in Run ends.
  std::string reason_;
};

// The writer: carries out a plan through the application object, step by
// step in the order the application is asked, while it walks the table once.
class Writer {
 public:
  Writer(const ExportArguments& args, const ExportServices& services,
         const ui::FormatSettings& format, const ExportPlan& plan,
         spreadsheet::ApplicationObject& app)
      : a_(args),
        s_(services),
        format_(format),
        plan_(plan),
        app_(app),
        nc_(static_cast<int>(plan.columns.size())),
        pictures_(plan.columns.size()) {}

  void Write() {
    // Moves the caller's own table, which is at its end after the walk.
    a_.Table.First();
    WriteTopBlock();
    if (a_.Progress != nullptr) a_.Progress->SetMax(plan_.data_rows);
    WriteRows();
    // Has to follow WriteRows, since the number of subtotal rows is not known before. With title
    // and subtitle (height 3), 10 records, 2 subtotals and a totals row: 3 + 1 + 10 + 2 + 1 = 17.
    last_row_ = LastDataRow() + (plan_.totals_row ? 1 : 0);
    last_letters_ = ColumnLetters(nc_);
    if (plan_.framed) DrawBorders();
    // After the rows on purpose of effect: a column's picture from the spec is laid over the
    // pictures WriteCell and WriteSubtotalRow gave single cells, and so wins. The range ends above
    // the totals row, which keeps its own.
    WriteCaptions();
    if (plan_.totals_row) WriteTotalsRow();
    if (plan_.striped) ShadeRows();
    // Must follow ShadeRows, as both set the same cell colour and the later call wins.
    ColourColumns();
    FitColumns();
    WriteTitles();
    if (plan_.page_setup) SetUpPages();
    Show();
  }

 private:
  void Show() {
    app_.visible(true);
    app_.Application().WindowState(spreadsheet::kMinimized);
    app_.Application().WindowState(spreadsheet::kMaximized);
  }

  // The last row of data and subtotals.
  int LastDataRow() const { return plan_.height + 1 + plan_.data_rows + subtotals_; }

  // Title and subtitle styled (their texts come after AutoFit), the date and
  // time of the export.
  void WriteTopBlock() {
    if (plan_.titled) {
      app_.cells(1, plan_.title_column).font().bold(true);
      app_.cells(1, plan_.title_column).font().size(14);
      if (plan_.dated) {
        // The clock is read once, so date and time belong to the same moment.
        const env::DateTime now = s_.now();
        app_.cells(1, nc_) = ui::FormatDate(env::DateOf(now), format_);
        app_.cells(2, nc_) = ui::FormatTime(now, format_);
      }
    }
    if (plan_.subtitled) {
      app_.cells(plan_.subtitle_row, plan_.title_column).font().bold(true);
      app_.cells(plan_.subtitle_row, plan_.title_column).font().size(12);
    }
  }

  // Data rows, with a subtotal row after each group when grouped.
  void WriteRows() {
    memtable::Table& table = a_.Table;
    std::string key = kNoGroupYet;
    int k = 0;  // rows written
    while (!table.Eof()) {
      if (a_.Progress != nullptr) {
        a_.Progress->Step();
        if (a_.Progress->Position() % 20 == 0) a_.Progress->ProcessPendingEvents();
      }
      // Without grouping the key is an empty text and is not looked at again.
      if (key == kNoGroupYet) key = GroupKeyOf(table, a_.GroupFields);
      const int row = plan_.FirstDataRow() + k;
      for (int j = 1; j <= nc_; ++j) {
        const auto i = static_cast<std::size_t>(j - 1);
        const PlannedColumn& col = plan_.columns[i];
        if (col.summed) {
          const double v = table.AsFloat(col.name);
          // Only summed columns touch the arrays. They exist only with a totals list, and for that
          // case Run has already limited the columns to 80.
          grand_[i] += v;
          group_[i] += v;
        }
        WriteCell(row, j, col);
      }
      // The cursor moves on before the group test, so the next row's key can be compared; the
      // cells of the current row must be written by then.
      table.Next();
      ++k;
      if (plan_.grouped) {
        const bool end = table.Eof();
        std::string next_key;
        if (!end) next_key = GroupKeyOf(table, a_.GroupFields);
        // A group closes at the end of the table or when the key changes, so rows must arrive
        // sorted by group, or one key gets several subtotals. Keys A, A, B with first data row 5:
        // data in 5 and 6, subtotal in 7, B in 8, its subtotal in 9.
        if (end || (key != kNoGroupYet && key != next_key)) {
          WriteSubtotalRow(plan_.FirstDataRow() + k);
          key = end ? std::string(kNoGroupYet) : next_key;
          // The subtotal takes a sheet row, so k moves past it, while subtotals_ keeps the count
          // for the later ranges.
          ++k;
          ++subtotals_;
          group_.fill(0);
        }
      }
    }
  }

  void DrawBorders() {
    // Needs last_letters_ and last_row_ from Write. Seven columns, captions in row 4 and last row
    // 17 give A4 to G17, totals row included.
    app_.RANGE("A" + std::to_string(plan_.HeaderRow()), last_letters_ + std::to_string(last_row_))
        .Borders()
        .LineStyle(spreadsheet::kContinuous);
  }

  // The captions' row, and each column's picture over its data rows.
  void WriteCaptions() {
    const int header = plan_.HeaderRow();
    for (int j = 1; j <= nc_; ++j) {
      const PlannedColumn& col = plan_.columns[static_cast<std::size_t>(j - 1)];
      app_.cells(header, j) = col.caption;
      if (plan_.framed) app_.cells(header, j).font().bold(true);
      if (!col.picture.empty()) {
        const std::string letters = ColumnLetters(j);
        app_.RANGE(letters + std::to_string(plan_.FirstDataRow()),
                   letters + std::to_string(LastDataRow()))
            .NumberFormat(col.picture);
      }
    }
  }

  void WriteTotalsRow() {
    // The row right below LastDataRow: first data row 5, 10 records and 2 subtotals give 17.
    const int row = plan_.FirstDataRow() + plan_.data_rows + subtotals_;
    for (int j = 1; j <= nc_; ++j) {
      const PlannedColumn& col = plan_.columns[static_cast<std::size_t>(j - 1)];
      app_.cells(row, j).font().bold(true);
      if (!col.totalled) {
        // The label goes in only when the first column is not itself totalled, since the sum would
        // need the same cell.
        if (j == 1) app_.cells(row, j) = std::string("Totais");
        continue;
      }
      const double sum = grand_[static_cast<std::size_t>(j - 1)];
      app_.cells(row, j) = sum;
      if (!col.total_picture.empty()) {
        // The picture from the totals list comes first; without one, a Float column gets as many
        // decimals as its display format shows for the sum.
        app_.cells(row, j).NumberFormat(col.total_picture);
      } else if (col.type == FieldType::Float && !col.display_format.empty()) {
        const std::string own = PerCellPicture(sum, col.display_format, format_);
        if (!own.empty()) app_.cells(row, j).NumberFormat(own);
      }
    }
  }

  // Every second row below the captions.
  void ShadeRows() {
    // Goes by sheet row, so subtotal rows and the totals row take part in the alternation: 5, 7, 9
    // and so on up to last_row_.
    for (int row = plan_.FirstDataRow(); row <= last_row_; row += 2) {
      app_.RANGE("A" + std::to_string(row), last_letters_ + std::to_string(row))
          .Interior()
          .Color(kShading);
    }
  }

  // Over the shading, from the captions down.
  void ColourColumns() {
    for (int j = 1; j <= nc_; ++j) {
      const PlannedColumn& col = plan_.columns[static_cast<std::size_t>(j - 1)];
      if (!col.colour) continue;
      // A bad colour name stops the export here, with rows, captions and totals already in the
      // sheet but columns not fitted and titles not written.
      if (!col.colour->error.empty()) throw std::runtime_error(col.colour->error);
      const std::string letters = ColumnLetters(j);
      app_.RANGE(letters + std::to_string(plan_.HeaderRow()), letters + std::to_string(last_row_))
          .Interior()
          .Color(col.colour->value);
    }
  }

  void FitColumns() { app_.columns().AutoFit(); }

  // After AutoFit, so title and subtitle do not widen their column.
  void WriteTitles() {
    if (plan_.titled) app_.cells(1, plan_.title_column) = a_.Title;
    if (plan_.subtitled) app_.cells(plan_.subtitle_row, plan_.title_column) = a_.Subtitle;
  }

  // Landscape, one page wide, the rows down to the captions repeated on
  // every page and frozen, a filter over the captions and the data.
  void SetUpPages() {
    const int header = plan_.HeaderRow();
    app_.PageSetup().Orientation(spreadsheet::kLandscape);
    app_.PageSetup().FitToPagesWide(1);
    app_.PageSetup().FitToPagesTall(0);
    app_.PageSetup().PrintTitleRows("$1:$" + std::to_string(header));
    // A Brazilian office prints on A4, and a picking list needs its pages
    // counted.
    app_.PageSetup().PaperSize(spreadsheet::kPaperA4);
    // &P and &N are the application's footer codes for the page number and the number of pages.
    app_.PageSetup().CenterFooter("Página &P de &N");
    // The split has to be set before freezing, because the panes freeze where the split is.
    app_.ActiveWindow().SplitRow(header);
    app_.ActiveWindow().FreezePanes(true);
    // Ends at the last data or subtotal row, so the totals row stays outside the filter.
    app_.RANGE("A" + std::to_string(header), last_letters_ + std::to_string(LastDataRow()))
        .AutoFilter();
  }

  // Gives ="007" for 007, which the application shows as text with its zeros instead of turning it
  // into a number. A double quote inside text must be dealt with by the caller.
  static std::string QuotedFormula(const std::string& text) { return "=\"" + text + "\""; }

  // Per-cell pictures by value: quantities repeat, and formatting each one
  // is most of the time spent on a number cell.
  const std::string& CachedPicture(std::size_t column, double v) {
    constexpr std::size_t kCachedValues = 4096;
    auto& pictures = pictures_[column];
    if (const auto it = pictures.find(v); it != pictures.end()) return it->second;
    const PlannedColumn& col = plan_.columns[column];
    std::string picture = CellPicture(v, col.display_format, col.converted_format, format_);
    // Emptied before the new entry goes in, so the returned reference points to a live entry. It
    // holds until a later call for the same column empties the map, so use it before asking again.
    if (pictures.size() >= kCachedValues) pictures.clear();
    return pictures.emplace(v, std::move(picture)).first->second;
  }

  // Reads the table's current row, so it must run before the cursor moves on.
  void WriteCell(int row, int j, const PlannedColumn& col) {
    const memtable::Table& table = a_.Table;
    switch (col.type) {
      case FieldType::Float: {
        const memtable::Value value = table.Get(col.name);
        const double* number = std::get_if<double>(&value);
        // A field without a number, such as a null, leaves the cell empty and unformatted.
        if (number == nullptr) return;
        const double v = *number;
        app_.cells(row, j) = v;
        if (!col.display_format.empty()) {
          const std::string& picture = CachedPicture(static_cast<std::size_t>(j - 1), v);
          if (!picture.empty()) app_.cells(row, j).NumberFormat(picture);
        }
        return;
      }
      case FieldType::Integer:
        app_.cells(row, j) = table.AsString(col.name);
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
        // The application's day count starts in 1900, so earlier dates go in as text. A value that
        // is neither date nor date and time leaves text empty, and the cell gets ="".
        constexpr env::Date kFirstDay{std::chrono::year{1900}, std::chrono::January,
                                      std::chrono::day{1}};
        if (when && env::DateOf(*when) >= kFirstDay) {
          app_.cells(row, j) = *when;
        } else {
          app_.cells(row, j) = QuotedFormula(text);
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
            app_.cells(row, j) = text;
            return;
          }
          // For the text ="a" the doubled form is =""a"" and the cell receives ="=""a""", which
          // shows the original text.
          app_.cells(row, j) = QuotedFormula(ReplaceChar(text, '"', "\"\""));
          return;
        }
        try {
          // If the application refuses the formula, the plain text goes in instead; other errors
          // pass on to Run and end the export.
          app_.cells(row, j) = QuotedFormula(text);
        } catch (const spreadsheet::Refused&) {
          app_.cells(row, j) = text;
        }
        return;
      }
    }
  }

  void WriteSubtotalRow(int row) {
    app_.cells(row, 1) = std::string("SubTotal");
    app_.cells(row, 1).font().bold(true);
    // Starts at 2 because column 1 holds the label.
    for (int j = 2; j <= nc_; ++j) {
      const PlannedColumn& col = plan_.columns[static_cast<std::size_t>(j - 1)];
      if (col.summed) {
        app_.cells(row, j) = group_[static_cast<std::size_t>(j - 1)];
        if (col.type == FieldType::Float && !col.display_format.empty()) {
          app_.cells(row, j).NumberFormat(SubtotalPicture(col.display_format, format_));
        }
      }
      app_.cells(row, j).font().bold(true);
    }
  }

  const ExportArguments& a_;
  const ExportServices& s_;
  const ui::FormatSettings& format_;
  const ExportPlan& plan_;
  spreadsheet::ApplicationObject& app_;
  // Taken from the plan, where a column count of -1 is already replaced by the number of fields.
  const int nc_;
  std::array<double, kSumColumns> grand_{};
  // Set back to zero after each subtotal row, while grand_ runs on to the totals row. Both are
  // indexed by column number less one.
  std::array<double, kSumColumns> group_{};
  // One map per column, as the same value can need another picture under another display format.
  std::vector<std::unordered_map<double, std::string>> pictures_;
  int subtotals_ = 0;
  int last_row_ = 0;  // of the framed, shaded and coloured area: the totals row's, if any
  std::string last_letters_;
};

// The export as the user meets it: the checks before the application is
// started, the plan and the writing, and a failure's message.
class Export {
 public:
  Export(const ExportArguments& args, const ExportServices& services)
      : a_(args),
        s_(services),
        format_(services.format != nullptr ? *services.format : ui::CurrentFormat()) {}

  ExportOutcome Run() {
    memtable::Table& table = a_.Table;
    if (!table.Active()) return ExportOutcome::NotOpen;
    if (table.RecordCount() == 0) {
      s_.dialogs.ShowMessage(kNoRowsMessage);
      return ExportOutcome::NoRows;
    }
    // The sums have room for 80 columns; more would be written past them.
    const int nc =
        a_.ColumnCount == -1 ? static_cast<int>(table.FieldDefs().size()) : a_.ColumnCount;
    if ((!a_.TotalsList.empty() || !a_.GroupFields.empty()) && nc > kSumColumns) {
      s_.dialogs.ShowWarning("Erro", FailureMessage("Com totais ou subtotais exportam-se no "
                                                    "máximo 80 colunas (pedidas: " +
                                                    std::to_string(nc) + ")."));
      return ExportOutcome::Failed;
    }
    std::unique_ptr<spreadsheet::ApplicationObject> started;
    spreadsheet::ApplicationObject* app = nullptr;
    std::unique_ptr<spreadsheet::ApplicationObject> stand_in;
    try {
      started = s_.start();
      started->Workbooks().add(1);
      app = started.get();
    } catch (const std::exception& e) {
      s_.dialogs.ShowWarning("Erro", kCannotStartMessage);
      // After this warning the export still goes on: the plan is made, and the writer's first call
      // to the application throws this reason, which is shown as a second message.
      stand_in = std::make_unique<NotStarted>(e.what());
      app = stand_in.get();
    }
    ExportOutcome outcome = ExportOutcome::Shown;
    try {
      // Inside the try, so that a column count the plan rejects is also shown as a failure
      // message.
      const ExportPlan plan = PlanExport(a_, format_);
      Writer(a_, s_, format_, plan, *app).Write();
    } catch (const std::exception& e) {
      s_.dialogs.ShowWarning("Erro", FailureMessage(e.what()));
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
    if (a_.Progress != nullptr) a_.Progress->Reset();
    return outcome;
  }

 private:
  const ExportArguments& a_;
  const ExportServices& s_;
  const ui::FormatSettings& format_;
};

}  // namespace

ExportOutcome ExportToSpreadsheet(const ExportArguments& args, const ExportServices& services) {
  return Export(args, services).Run();
}

std::string ColumnLetters(int column) {
  std::string letters;
  // Letters run from 1 to 26 with no zero, hence the n - 1. For 52: 51 % 26 = 25 gives Z, 51 / 26
  // = 1 gives A, so "AZ". Zero or less gives an empty text.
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
    // Without a further ";" sep is npos, and substr takes the whole rest as the last field name.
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

// A single pass that does not look at inserted text again, so to may contain from, as when quotes
// are doubled.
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
  // Under Brazilian settings "#,##0.00" has become "#,##0:00"; this step makes it "#.##0:00" and
  // the last one "#.##0,00".
  p = ReplaceChar(p, ',', std::string(1, format.thousands_separator));
  return ReplaceChar(p, ':', std::string(1, format.decimal_separator));
}

// Converts the picture on each call, which suits the totals row with its one value per column;
// data rows use CachedPicture.
std::string PerCellPicture(double v, std::string_view display_format,
                           const ui::FormatSettings& format) {
  return CellPicture(v, display_format, ConvertPicture(display_format, format), format);
}

// Stops at one character, so "###" gives "#" and not an empty picture.
std::string SubtotalPicture(std::string_view display_format, const ui::FormatSettings& format) {
  std::string p = ConvertPicture(display_format, format);
  while (p.size() > 1 && p.back() == '#') p.pop_back();
  return p;
}

std::string FailureMessage(const std::string& reason) {
  return std::string(kFailureMessage) + "\r\n\r\n" + reason;
}

}  // namespace exporting
