/*
 * Stands in for a real spreadsheet by writing down what it is asked to do. Each override packs its
 * arguments into a Call through On and hands it to Record, which appends it to the Recording and
 * then lets the refuse predicate decide whether to throw. Applications hold a reference to the
 * Recording that started them, so it must outlive them, and several started from one Recording add
 * to the same list. Call::Text turns an entry into a line that is easy to compare.
 */
#include "platform/spreadsheet/recording.h"

#include <charconv>

#include "platform/format/format.h"

namespace spreadsheet {

std::string Call::Text() const {
  std::string target;
  std::string member_rest = member;
  if (member.rfind("cells", 0) == 0) {
    target = "cells(" + std::to_string(row) + "," + std::to_string(column) + ")";
    // Both prefixes are five characters long, so "cells.font.bold" leaves ".font.bold" to follow
    // the target, and a plain "cells" leaves nothing.
    member_rest = member.substr(5);
  } else if (member.rfind("RANGE", 0) == 0) {
    target = "RANGE(" + first + "," + last + ")";
    member_rest = member.substr(5);
  }
  std::string shown;
  if (const auto* b = std::get_if<bool>(&value)) {
    shown = *b ? "true" : "false";
  } else if (const auto* i = std::get_if<int>(&value)) {
    shown = std::to_string(*i);
  } else if (const auto* t = std::get_if<std::string>(&value)) {
    shown = "'" + *t + "'";
  } else if (const auto* d = std::get_if<double>(&value)) {
    char buf[32];
    // Without a precision, to_chars writes the shortest form that reads back as the same double,
    // whatever the locale: 12.5 stays "12.5".
    shown.assign(buf, std::to_chars(buf, buf + sizeof buf, *d).ptr);
  } else if (const auto* dt = std::get_if<env::DateTime>(&value)) {
    ui::FormatSettings iso;
    iso.short_date = "yyyy-mm-dd";
    shown = "date " + ui::FormatDateTime(*dt, iso);
  }
  // This member is shown as a function call with its argument, so it must be handled before the
  // assignment form below.
  if (member == "Workbooks.add") return member + "(" + shown + ")";
  // No value means a plain call such as columns.AutoFit. An empty text is still a value and shows
  // as ''.
  if (std::holds_alternative<std::monostate>(value)) return target + member_rest;
  return target + member_rest + " := " + shown;
}

ApplicationFactory Recording::Factory() {
  // The lambda keeps a pointer to this Recording, so the factory must not be used after it is
  // gone. start_failure is read at each start, so it may be set after the factory was handed out.
  return [this]() -> std::unique_ptr<ApplicationObject> {
    if (!start_failure.empty()) throw std::runtime_error(start_failure);
    // Counted after the check above, so a failed start does not add to it.
    ++started;
    return std::make_unique<RecordingApplication>(*this);
  };
}

std::vector<std::string> Recording::Texts() const {
  std::vector<std::string> texts;
  for (const Call& c : calls) texts.push_back(c.Text());
  return texts;
}

std::vector<Call> Recording::Of(const std::string& member) const {
  std::vector<Call> found;
  for (const Call& c : calls) {
    // The whole member must match: "cells" finds the values set, not "cells.font.bold". The
    // results are copies, so later calls do not change them.
    if (c.member == member) found.push_back(c);
  }
  return found;
}

namespace {

// A call on member, with the value it sets (none for a plain call).
Call On(std::string member, decltype(Call::value) value = {}, int row = 0, int column = 0,
        std::string first = {}, std::string last = {}) {
  // Calls without a cell keep row and column at 0, and calls without a range keep first and last
  // empty.
  Call c;
  c.member = std::move(member);
  c.value = std::move(value);
  c.row = row;
  c.column = column;
  c.first = std::move(first);
  c.last = std::move(last);
  return c;
}

}  // namespace

void RecordingApplication::Record(Call call) {
  // The call is stored before it can be refused, so a refused call still appears in the list. A
  // copy is stored, and the predicate gets the local one, which stays valid even if calls grows
  // meanwhile.
  rec_.calls.push_back(call);
  // The first test allows for no predicate being set, since calling an empty std::function throws.
  if (rec_.refuse && rec_.refuse(call)) throw Refused(rec_.refusal_text);
}

void RecordingApplication::WorkbooksAdd(int kind) {
  Record(On("Workbooks.add", kind));
}
void RecordingApplication::CellsFontBold(int row, int column, bool bold) {
  Record(On("cells.font.bold", bold, row, column));
}
void RecordingApplication::CellsFontSize(int row, int column, int points) {
  Record(On("cells.font.size", points, row, column));
}
void RecordingApplication::CellsValue(int row, int column, const CellValue& value) {
  Call c = On("cells", {}, row, column);
  // CellValue and Call's value are different variants, so the held text, number or date is taken
  // out and assigned with its own type, which is what Text later tells them apart by.
  std::visit([&c](const auto& v) { c.value = v; }, value);
  Record(std::move(c));
}
void RecordingApplication::CellsNumberFormat(int row, int column, const std::string& picture) {
  Record(On("cells.NumberFormat", picture, row, column));
}
void RecordingApplication::RangeBordersLineStyle(const std::string& first, const std::string& last,
                                                 int style) {
  Record(On("RANGE.Borders.LineStyle", style, 0, 0, first, last));
}
void RecordingApplication::RangeNumberFormat(const std::string& first, const std::string& last,
                                             const std::string& picture) {
  Record(On("RANGE.NumberFormat", picture, 0, 0, first, last));
}
void RecordingApplication::RangeInteriorColor(const std::string& first, const std::string& last,
                                              Colour colour) {
  // Recorded as an int, so Text shows the colour as a decimal number.
  Record(On("RANGE.Interior.Color", static_cast<int>(colour), 0, 0, first, last));
}
void RecordingApplication::ColumnsAutoFit() { Record(On("columns.AutoFit")); }
void RecordingApplication::SetVisible(bool visible) {
  Record(On("visible", visible));
}
void RecordingApplication::ApplicationWindowState(int state) {
  Record(On("Application.WindowState", state));
}

void RecordingApplication::PageSetupOrientation(int orientation) {
  Record(On("PageSetup.Orientation", orientation));
}
void RecordingApplication::PageSetupFitToPagesWide(int pages) {
  Record(On("PageSetup.FitToPagesWide", pages));
}
void RecordingApplication::PageSetupFitToPagesTall(int pages) {
  Record(On("PageSetup.FitToPagesTall", pages));
}
void RecordingApplication::PageSetupPaperSize(int paper) {
  Record(On("PageSetup.PaperSize", paper));
}
void RecordingApplication::PageSetupCenterFooter(const std::string& text) {
  Record(On("PageSetup.CenterFooter", text));
}
void RecordingApplication::PageSetupPrintTitleRows(const std::string& rows) {
  Record(On("PageSetup.PrintTitleRows", rows));
}
void RecordingApplication::ActiveWindowSplitRow(int rows) {
  Record(On("ActiveWindow.SplitRow", rows));
}
void RecordingApplication::ActiveWindowFreezePanes(bool frozen) {
  Record(On("ActiveWindow.FreezePanes", frozen));
}
void RecordingApplication::RangeAutoFilter(const std::string& first, const std::string& last) {
  // The empty braces leave the value unset, so Text gives "RANGE(A4,G12).AutoFilter" with no
  // assignment.
  Record(On("RANGE.AutoFilter", {}, 0, 0, first, last));
}

}  // namespace spreadsheet
