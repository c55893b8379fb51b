// ExportToSpreadsheet: copies an open in-memory table into a new workbook of
// the spreadsheet application, with captions and number pictures per column,
// title and subtitle, borders, alternate-row shading, column colours,
// subtotal rows and a totals row, and leaves the workbook shown.
//
// Example:
//   #include "platform/spreadsheet/workbook.h"
//   void Export(memtable::Table& cds4, ui::Progress& pb1, ui::Dialogs& dialogs,
//               const std::string& subtitle, const spreadsheet::WorkbookOptions& options) {
//     exporting::ExportToSpreadsheet(
//         {.Table = cds4, .Framed = "S", .Progress = &pb1, .Title = "Reposição de Estoque",
//          .Subtitle = subtitle, .ColumnSpec = "CODIGO=>'Código' ESTOQUE=>'Estoque[#,##0]' ",
//          .TitleColumn = 2, .Striped = "S", .ColumnCount = 7},
//         {dialogs, spreadsheet::WorkbookFactory(options)});
//   }
//
// Column spec: entries KEY=>'Caption' or KEY=>'Caption[picture]' separated by
// blanks; KEY is a column's display label (letters a to z in any case).
// TotalsList: labels separated by ";", each optionally with "[picture]".
// ColourList: label[colour] separated by ";" (toolkit colour names or
// numbers). GroupFields: field names separated by ";". Pictures are in the
// toolkit's notation ("#,##0.###").
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/env/datetime.h"
#include "platform/format/format.h"
#include "platform/spreadsheet/automation.h"

namespace memtable {
class Table;
}
namespace ui {
class Dialogs;
class Progress;
}  // namespace ui

namespace exporting {

struct ExportArguments {
  memtable::Table& Table;
  std::string Framed{};  // "S": bold header and borders on every cell
  ui::Progress* Progress = nullptr;
  std::string Title{};     // row 1, bold 14 point; empty: none
  std::string Subtitle{};  // below the title, bold 12 point; empty: none
  std::string ColumnSpec{};
  std::string TotalsList{};   // empty: no sums
  int TitleColumn = 1;        // column of title and subtitle (1 = A)
  std::string ColourList{};   // empty: no column colours
  std::string GroupFields{};  // empty: no subtotal rows
  std::string Striped{};      // "S": every second row shaded
  int ColumnCount = -1;       // leading fields exported; -1: all
  // After the sheet is filled, before it is shown: landscape, one page wide,
  // the rows down to the captions repeated on every printed page and frozen
  // on screen, a filter on the captions over the data rows.
  bool PageSetup = false;
};

struct ExportServices {
  ui::Dialogs& dialogs;
  spreadsheet::ApplicationFactory start;
  std::function<env::DateTime()> now = env::Now;  // the date and time of the top block
  const ui::FormatSettings* format = nullptr;     // nullptr: ui::CurrentFormat()
};

enum class ExportOutcome {
  NotOpen,  // the table was closed: nothing happened
  NoRows,   // "Não há registros no filtro selecionado." shown
  Shown,    // the workbook was filled and shown
  Failed,   // a failure message was shown (the partly filled workbook, if any, shown)
};

// Shows its messages itself; no error reaches the caller.
ExportOutcome ExportToSpreadsheet(const ExportArguments& args, const ExportServices& services);

// Column number to its letters: 1 "A", 26 "Z", 27 "AA", 702 "ZZ", 703 "AAA".
std::string ColumnLetters(int column);
// The texts of the fields named in group_fields (";"-separated) on the
// table's current row, joined without separator.
std::string GroupKeyOf(const memtable::Table& table, std::string_view group_fields);
std::string RepeatText(std::string_view text, int times);
std::string ReplaceChar(std::string_view text, char from, std::string_view to);

// A toolkit picture in the system's notation ("#,##0.00" gives "#.##0,00"
// under the Brazilian settings).
std::string ConvertPicture(std::string_view picture, const ui::FormatSettings& format);
// The picture a value v of display format F gets in its own cell: F's
// whole-number part and as many decimals as F shows for v ("" when F has no
// decimals).
std::string PerCellPicture(double v, std::string_view display_format,
                           const ui::FormatSettings& format);
// F converted, with its trailing "#" removed ("#,##0.###" gives "#.##0,").
std::string SubtotalPicture(std::string_view display_format, const ui::FormatSettings& format);

// The message texts.
inline constexpr const char* kNoRowsMessage = "Não há registros no filtro selecionado.";
inline constexpr const char* kCannotStartMessage = "Versão do Ms-ExcelIncompatível";
inline constexpr const char* kFailureMessage =
    "Aconteceu um erro desconhecido durante a conversãoda tabela para o Ms-Excel";
// kFailureMessage and what failed, each text on its own.
std::string FailureMessage(const std::string& reason);

}  // namespace exporting
