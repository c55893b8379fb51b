/*
 * Turns grid values into cell texts in one of two forms: plain numbers and TSV fields for
 * programs, or formatted numbers and table cells for people. Single values go through the two
 * small helpers, and a whole grid through GridCells, which first fixes the columns and then walks
 * the rows. Titles, field names, number flags and row cells correspond by position, so the column
 * groups must be added in the same order to the header and to the rows.
 */
#include "cli/grid_text.h"

#include "cli/output.h"
#include "platform/format/format.h"
#include "replenishment/rules/tables.h"

namespace cli {

std::string NumberCell(double value, bool tsv) {
  return tsv ? PlainNumber(value) : ui::FormatFloat(replenishment::kQuantityPicture, value);
}

std::string TextCell(const std::string& text, bool tsv) {
  return tsv ? TsvField(text) : GridCell(text);
}

// Walks the grid with its own cursor, so the caller's position is lost and the grid is left at its
// end.
GridText GridCells(memtable::Table& grid, bool tsv,
                   const std::vector<replenishment::BranchFigures>* branch,
                   const std::vector<replenishment::GridColumn>& extra) {
  GridText text;
  // Read once: the branches of a distribution format their grids at once.
  const ui::FormatSettings& format = ui::CurrentFormat();
  const auto& columns = replenishment::GridColumns();
  for (const auto& c : columns) {
    text.titles.emplace_back(c.title);
    text.fields.emplace_back(c.field);
    // Only Float fields count as numbers here; a column of another type, integers included, goes
    // through the text path below.
    text.number.push_back(grid.Field(c.field).type == memtable::FieldType::Float);
  }
  if (branch) {
    for (const auto& [field, title] : {std::pair{"ESTOQUE_FILIAL", replenishment::kBranchStockTitle},
                                       std::pair{"VENDA_DIA", replenishment::kSpeedTitle},
                                       std::pair{"COBERTURA", replenishment::kCoverTitle}}) {
      text.titles.emplace_back(title);
      text.fields.emplace_back(field);
      text.number.push_back(true);
    }
  }
  for (const auto& c : extra) {
    text.titles.emplace_back(c.title);
    text.fields.emplace_back(c.field);
    text.number.push_back(true);
  }
  // A number cell of a field, or empty.
  const auto number_cell = [&](const char* field) {
    if (grid.IsNull(field)) return std::string();
    const double value = grid.AsFloat(field);
    return tsv ? PlainNumber(value) : ui::FormatFloat(replenishment::kQuantityPicture, value, format);
  };
  // The grid's columns found once; each row read by place.
  std::vector<std::size_t> places;
  // Kept in the order of columns, so places[i], columns[i] and text.number[i] speak of the same
  // column.
  for (const auto& c : columns) places.push_back(grid.FieldIndex(c.field));
  text.rows.reserve(grid.RecordCount());
  std::size_t at = 0;
  for (grid.First(); !grid.Eof(); grid.Next(), ++at) {
    std::vector<std::string> row;
    row.reserve(text.titles.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
      // The value is a local of this step, which is why its string can be moved from below without
      // touching the grid.
      memtable::Value value = grid.GetAt(places[i]);
      if (std::holds_alternative<std::monostate>(value)) {
        row.emplace_back();
      } else if (!text.number[i]) {
        // The value's own text becomes the cell: no copy of it.
        std::string* own = std::get_if<std::string>(&value);
        std::string cell = own ? std::move(*own) : memtable::ValueText(value);
        row.push_back(tsv ? TsvField(cell) : GridCell(std::move(cell)));
      } else if (const auto* d = std::get_if<double>(&value)) {
        row.push_back(tsv ? PlainNumber(*d)
                          : ui::FormatFloat(replenishment::kQuantityPicture, *d, format));
      } else {
        // Reached when a Float column's value is neither null nor held as a double; the grid then
        // converts it through AsFloat.
        row.push_back(number_cell(columns[i].field));
      }
    }
    // Figures are paired with rows by position alone, so branch must hold one entry for each row,
    // in the order the cursor visits them.
    if (branch && at < branch->size()) {
      const replenishment::BranchFigures& f = (*branch)[at];
      if (tsv) {
        row.push_back(f.stock ? PlainNumber(*f.stock) : std::string());
        row.push_back(PlainNumber(f.speed));
        // Cover is written only when the stock is known too; otherwise the cell stays empty, as
        // the stock's does.
        row.push_back(f.stock && f.cover ? PlainNumber(*f.cover) : std::string());
      } else {
        row.push_back(replenishment::StockText(f));
        row.push_back(replenishment::SpeedText(f));
        row.push_back(replenishment::CoverText(f));
      }
    }
    for (const auto& c : extra) row.push_back(number_cell(c.field));
    text.rows.push_back(std::move(row));
  }
  return text;
}

}  // namespace cli
