// A backend for tests: records every call with its arguments, in order, and
// can be told to refuse chosen calls. Example:
//   bool FourthCallMakesB1Bold(const std::function<void(spreadsheet::ApplicationFactory)>& run) {
//     spreadsheet::Recording rec;
//     rec.refuse = [](const spreadsheet::Call& c) { return c.member == "RANGE.Interior.Color"; };
//     run(rec.Factory());  // hand it to the exporter
//     return rec.calls.size() > 3 && rec.calls[3].Text() == "cells(1,2).font.bold := true";
//   }
#pragma once

#include <string>
#include <vector>

#include "platform/spreadsheet/automation.h"

namespace spreadsheet {

struct Call {
  // "Workbooks.add", "cells.font.bold", "cells.font.size", "cells",
  // "cells.NumberFormat", "RANGE.Borders.LineStyle", "RANGE.NumberFormat",
  // "RANGE.Interior.Color", "columns.AutoFit", "visible",
  // "Application.WindowState".
  std::string member;
  int row = 0, column = 0;  // cells calls
  std::string first, last;  // RANGE calls
  // The value given: bool, int, text, number or date as CellValue.
  std::variant<std::monostate, bool, int, std::string, double, env::DateTime> value;

  // One line such as cells(5,1) := '="P1"', cells(5,5) := 12.5,
  // RANGE(A4,G12).Borders.LineStyle := 1, Workbooks.add(1).
  std::string Text() const;
};

class Recording {
 public:
  std::vector<Call> calls;
  // Calls for which it returns true are recorded and then refused.
  std::function<bool(const Call&)> refuse;
  std::string refusal_text = "Chamada recusada pela planilha";
  // When set, starting the application fails with this text.
  std::string start_failure;
  // How many applications were started.
  int started = 0;

  ApplicationFactory Factory();
  // The texts of all calls, in order.
  std::vector<std::string> Texts() const;
  // The calls with that member.
  std::vector<Call> Of(const std::string& member) const;
};

class RecordingApplication : public ApplicationObject {
 public:
  explicit RecordingApplication(Recording& recording) : rec_(recording) {}

  void WorkbooksAdd(int kind) override;
  void CellsFontBold(int row, int column, bool bold) override;
  void CellsFontSize(int row, int column, int points) override;
  void CellsValue(int row, int column, const CellValue& value) override;
  void CellsNumberFormat(int row, int column, const std::string& picture) override;
  void RangeBordersLineStyle(const std::string& first, const std::string& last, int style) override;
  void RangeNumberFormat(const std::string& first, const std::string& last,
                         const std::string& picture) override;
  void RangeInteriorColor(const std::string& first, const std::string& last,
                          Colour colour) override;
  void ColumnsAutoFit() override;
  void SetVisible(bool visible) override;
  void ApplicationWindowState(int state) override;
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
  void Record(Call call);
  Recording& rec_;
};

}  // namespace spreadsheet
