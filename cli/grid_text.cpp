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

GridText GridCells(memtable::Table& grid, bool tsv,
                   const std::vector<replenishment::GridColumn>& extra) {
  GridText text;
  // Read once: the branches of a distribution format their grids at once.
  const ui::FormatSettings& format = ui::CurrentFormat();
  std::vector<replenishment::GridColumn> columns = replenishment::GridColumns();
  columns.insert(columns.end(), extra.begin(), extra.end());
  for (const auto& c : columns) {
    text.titles.emplace_back(c.title);
    text.fields.emplace_back(c.field);
    text.number.push_back(grid.Field(c.field).type == memtable::FieldType::Float);
  }
  for (grid.First(); !grid.Eof(); grid.Next()) {
    std::vector<std::string> row;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const char* field = columns[i].field;
      if (grid.IsNull(field)) {
        row.emplace_back();
      } else if (text.number[i]) {
        const double value = grid.AsFloat(field);
        row.push_back(tsv ? PlainNumber(value)
                          : ui::FormatFloat(replenishment::kQuantityPicture, value, format));
      } else {
        row.push_back(TextCell(grid.AsString(field), tsv));
      }
    }
    text.rows.push_back(std::move(row));
  }
  return text;
}

}  // namespace cli
