// The export plan: everything the export writes that follows from its
// arguments and the table's fields alone, read once before the first cell —
// each column's caption and pictures, which columns are summed and how their
// totals show, the column colours, the top block and the page set-up. What
// depends on the rows (values, sums, where the subtotal rows fall) is left to
// the writer, which walks the table once. Example:
//   std::string StockCaption(const exporting::ExportArguments& args) {
//     const exporting::ExportPlan plan = exporting::PlanExport(args, ui::CurrentFormat());
//     // "Estoque" from "ESTOQUE=>'Estoque[#,##0]'"; its picture in plan.columns[2].picture
//     return plan.columns.at(2).caption;
//   }
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "export/exporter.h"
#include "platform/memtable/memtable.h"

namespace exporting {

// A column colour as listed: its value, or why the name is not one.
struct ListedColour {
  spreadsheet::Colour value = 0;
  std::string error;  // not empty: the name could not be read as a colour
};

struct PlannedColumn {
  std::string name;  // the field
  memtable::FieldType type = memtable::FieldType::String;
  std::string display_format;          // the field's, in the toolkit's notation
  std::string converted_format;        // display_format in the system's notation
  std::string caption;                 // the header cell's text
  std::string picture;                 // of the column's data rows, system notation; "": none
  bool summed = false;                 // numeric and listed in the totals: its values are added up
  bool totalled = false;               // listed in the totals: the totals row shows its sum
  std::string total_picture;           // the list's own picture, system notation; "": none
  std::optional<ListedColour> colour;  // from the colour list

  bool Numeric() const {
    return type == memtable::FieldType::Float || type == memtable::FieldType::Integer;
  }
};

struct ExportPlan {
  std::vector<PlannedColumn> columns;  // the leading fields exported, in order
  int data_rows = 0;                   // the table's records

  // The top block: title in row 1, subtitle below it, both in title_column;
  // the date and time in the last column when titled and that is another.
  int title_column = 1;
  bool titled = false;
  bool subtitled = false;
  bool dated = false;
  int subtitle_row = 1;
  int height = 0;  // rows above the captions' row (the top block and a blank row)

  bool framed = false;      // bold captions and borders on every cell
  bool striped = false;     // every second row below the captions shaded
  bool totals_row = false;  // a totals row below the data
  bool grouped = false;     // subtotal rows where the group key changes
  bool page_setup = false;

  int HeaderRow() const { return height + 1; }
  int FirstDataRow() const { return height + 2; }
};

// The plan of an export of args.Table. Throws when the column count asks for
// none or for more fields than the table has.
ExportPlan PlanExport(const ExportArguments& args, const ui::FormatSettings& format);

}  // namespace exporting
