// The spreadsheet application as the exporter drives it: one application
// object with exactly the members the exporter calls, so that its code reads
// like the automation calls it makes. Example:
//   void Fill(spreadsheet::ApplicationObject& app) {
//     app.Workbooks().add(1);
//     app.cells(1, 2).font().bold(true);
//     app.cells(5, 1) = std::string("=\"P1\"");
//     app.RANGE("A4", "G12").Borders().LineStyle(1);
//     app.RANGE("E5", "E12").NumberFormat("#.##0");
//     app.RANGE("A5", "G5").Interior().Color(15461355);
//     app.columns().AutoFit();
//     app.visible(true);
//     app.Application().WindowState(-4140);
//   }
//
// and, for printing and reading on screen, the sheet's page set-up:
//
//   app.PageSetup().Orientation(spreadsheet::kLandscape);
//   app.PageSetup().FitToPagesWide(1);
//   app.PageSetup().FitToPagesTall(0);          // as many pages down as needed
//   app.PageSetup().PrintTitleRows("$1:$4");
//   app.ActiveWindow().SplitRow(4);             // rows 1 to 4 stay in view
//   app.ActiveWindow().FreezePanes(true);
//   app.RANGE("A4", "G12").AutoFilter();
//
// Backends implement the flat members below (one per automation call).
// A call the application refuses throws Refused with its reason; other
// failures throw std::runtime_error.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>

#include "platform/env/datetime.h"

namespace spreadsheet {

struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What a cell can be given: a text (a text beginning with "=" is a formula),
// a number, or a date (with its time of day).
using CellValue = std::variant<std::string, double, env::DateTime>;

// Colours as the screen's toolkit keeps them: red in the lowest byte, then
// green, then blue.
using Colour = std::int32_t;

class ApplicationObject;

class Font {
 public:
  Font(ApplicationObject& app, int row, int column) : app_(app), row_(row), column_(column) {}
  void bold(bool value);
  void size(int points);

 private:
  ApplicationObject& app_;
  int row_, column_;
};

class Cell {
 public:
  Cell(ApplicationObject& app, int row, int column) : app_(app), row_(row), column_(column) {}
  void operator=(std::string text);
  void operator=(double number);
  void operator=(env::DateTime date);
  void operator=(env::Date date);
  Font font() { return {app_, row_, column_}; }
  void NumberFormat(const std::string& picture);

 private:
  ApplicationObject& app_;
  int row_, column_;
};

class Borders {
 public:
  Borders(ApplicationObject& app, std::string first, std::string last)
      : app_(app), first_(std::move(first)), last_(std::move(last)) {}
  void LineStyle(int style);

 private:
  ApplicationObject& app_;
  std::string first_, last_;
};

class Interior {
 public:
  Interior(ApplicationObject& app, std::string first, std::string last)
      : app_(app), first_(std::move(first)), last_(std::move(last)) {}
  void Color(Colour colour);

 private:
  ApplicationObject& app_;
  std::string first_, last_;
};

class Range {
 public:
  Range(ApplicationObject& app, std::string first, std::string last)
      : app_(app), first_(std::move(first)), last_(std::move(last)) {}
  spreadsheet::Borders Borders() { return {app_, first_, last_}; }
  spreadsheet::Interior Interior() { return {app_, first_, last_}; }
  void NumberFormat(const std::string& picture);
  // A filter on the range's first row, over the rows below it.
  void AutoFilter();

 private:
  ApplicationObject& app_;
  std::string first_, last_;
};

// The active sheet's page set-up.
class PageSetup {
 public:
  explicit PageSetup(ApplicationObject& app) : app_(app) {}
  void Orientation(int orientation);
  void FitToPagesWide(int pages);
  void FitToPagesTall(int pages);                // 0: as many as needed
  void PrintTitleRows(const std::string& rows);  // "$1:$4"
  void PaperSize(int paper);                     // kPaperA4
  // The footer's centre; "&P" is the page, "&N" the number of pages.
  void CenterFooter(const std::string& text);

 private:
  ApplicationObject& app_;
};

// The active window over the sheet.
class ActiveWindowOf {
 public:
  explicit ActiveWindowOf(ApplicationObject& app) : app_(app) {}
  void SplitRow(int rows);  // the rows above the split
  void FreezePanes(bool frozen);

 private:
  ApplicationObject& app_;
};

class Workbooks {
 public:
  explicit Workbooks(ApplicationObject& app) : app_(app) {}
  void add(int kind);

 private:
  ApplicationObject& app_;
};

class Columns {
 public:
  explicit Columns(ApplicationObject& app) : app_(app) {}
  void AutoFit();

 private:
  ApplicationObject& app_;
};

class Window {
 public:
  explicit Window(ApplicationObject& app) : app_(app) {}
  void WindowState(int state);

 private:
  ApplicationObject& app_;
};

// Window states the exporter sets.
inline constexpr int kMinimized = -4140;
inline constexpr int kMaximized = -4137;
// Borders LineStyle of a continuous line.
inline constexpr int kContinuous = 1;
// PageSetup Orientation.
inline constexpr int kPortrait = 1;
inline constexpr int kLandscape = 2;
// PageSetup PaperSize of an A4 sheet.
inline constexpr int kPaperA4 = 9;

class ApplicationObject {
 public:
  virtual ~ApplicationObject() = default;
  ApplicationObject() = default;
  ApplicationObject(const ApplicationObject&) = delete;
  ApplicationObject& operator=(const ApplicationObject&) = delete;

  spreadsheet::Workbooks Workbooks() { return spreadsheet::Workbooks(*this); }
  Cell cells(int row, int column) { return {*this, row, column}; }
  Range RANGE(std::string first, std::string last) { return {*this, first, last}; }
  spreadsheet::Columns columns() { return spreadsheet::Columns(*this); }
  void visible(bool value) { SetVisible(value); }
  Window Application() { return Window(*this); }
  spreadsheet::PageSetup PageSetup() { return spreadsheet::PageSetup(*this); }
  ActiveWindowOf ActiveWindow() { return ActiveWindowOf(*this); }

  // The calls, one per member path.
  virtual void WorkbooksAdd(int kind) = 0;
  virtual void CellsFontBold(int row, int column, bool bold) = 0;
  virtual void CellsFontSize(int row, int column, int points) = 0;
  virtual void CellsValue(int row, int column, const CellValue& value) = 0;
  virtual void CellsNumberFormat(int row, int column, const std::string& picture) = 0;
  virtual void RangeBordersLineStyle(const std::string& first, const std::string& last,
                                     int style) = 0;
  virtual void RangeNumberFormat(const std::string& first, const std::string& last,
                                 const std::string& picture) = 0;
  virtual void RangeInteriorColor(const std::string& first, const std::string& last,
                                  Colour colour) = 0;
  virtual void ColumnsAutoFit() = 0;
  virtual void SetVisible(bool visible) = 0;
  virtual void ApplicationWindowState(int state) = 0;
  // Page set-up and window.
  virtual void PageSetupOrientation(int orientation) = 0;
  virtual void PageSetupFitToPagesWide(int pages) = 0;
  virtual void PageSetupFitToPagesTall(int pages) = 0;
  virtual void PageSetupPrintTitleRows(const std::string& rows) = 0;
  virtual void PageSetupPaperSize(int paper) = 0;
  virtual void PageSetupCenterFooter(const std::string& text) = 0;
  virtual void ActiveWindowSplitRow(int rows) = 0;
  virtual void ActiveWindowFreezePanes(bool frozen) = 0;
  virtual void RangeAutoFilter(const std::string& first, const std::string& last) = 0;
};

// Starts a new application object; throws with the reason when the
// application cannot be started.
using ApplicationFactory = std::function<std::unique_ptr<ApplicationObject>()>;

inline void Font::bold(bool value) { app_.CellsFontBold(row_, column_, value); }
inline void Font::size(int points) { app_.CellsFontSize(row_, column_, points); }
inline void Cell::operator=(std::string text) {
  app_.CellsValue(row_, column_, CellValue(std::move(text)));
}
inline void Cell::operator=(double number) { app_.CellsValue(row_, column_, number); }
inline void Cell::operator=(env::DateTime date) { app_.CellsValue(row_, column_, date); }
inline void Cell::operator=(env::Date date) {
  app_.CellsValue(row_, column_, env::AtMidnight(date));
}
inline void Cell::NumberFormat(const std::string& picture) {
  app_.CellsNumberFormat(row_, column_, picture);
}
inline void Borders::LineStyle(int style) { app_.RangeBordersLineStyle(first_, last_, style); }
inline void Interior::Color(Colour colour) { app_.RangeInteriorColor(first_, last_, colour); }
inline void Range::NumberFormat(const std::string& picture) {
  app_.RangeNumberFormat(first_, last_, picture);
}
inline void Workbooks::add(int kind) { app_.WorkbooksAdd(kind); }
inline void Columns::AutoFit() { app_.ColumnsAutoFit(); }
inline void Window::WindowState(int state) { app_.ApplicationWindowState(state); }
inline void Range::AutoFilter() { app_.RangeAutoFilter(first_, last_); }
inline void PageSetup::Orientation(int orientation) { app_.PageSetupOrientation(orientation); }
inline void PageSetup::FitToPagesWide(int pages) { app_.PageSetupFitToPagesWide(pages); }
inline void PageSetup::FitToPagesTall(int pages) { app_.PageSetupFitToPagesTall(pages); }
inline void PageSetup::PrintTitleRows(const std::string& rows) {
  app_.PageSetupPrintTitleRows(rows);
}
inline void PageSetup::PaperSize(int paper) { app_.PageSetupPaperSize(paper); }
inline void PageSetup::CenterFooter(const std::string& text) { app_.PageSetupCenterFooter(text); }
inline void ActiveWindowOf::SplitRow(int rows) { app_.ActiveWindowSplitRow(rows); }
inline void ActiveWindowOf::FreezePanes(bool frozen) { app_.ActiveWindowFreezePanes(frozen); }

}  // namespace spreadsheet
