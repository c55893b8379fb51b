// Field definitions of the screen's in-memory tables, in their field order.
#pragma once

#include <vector>

#include "platform/memtable/memtable.h"

namespace replenishment {

// Display picture of every quantity of the grid and the report table.
inline constexpr const char* kQuantityPicture = "#,##0.###";

// A number of a grid cell as the grid's rules read it: an empty cell is 0.
double NumberOrZero(const memtable::Value& cell);

// A column of the grid as the screen and the batch command show it.
struct GridColumn {
  const char* field;
  const char* title;
  int width;  // pixels at 96 dpi; 0: the width the field's display size gives
  bool bold_title;
  bool maroon_title;
};
// The grid's columns, in order: CODIGO … POSSIV (COD_COR and COR are not shown).
const std::vector<GridColumn>& GridColumns();

// cds1, the branch list, is the directory's: directory::BranchListFields().
// cds2, the choices record: empresa ("00"), tipo.
std::vector<memtable::FieldDef> ChoicesFields();
// Table1, the sale types of the store: CODIGO, DESCRICAO (20).
std::vector<memtable::FieldDef> SaleTypeFields();
// cds3, the replenishment grid: CODIGO … POSSIV, COD_COR, COR.
std::vector<memtable::FieldDef> GridFields();
// cds4, the short report: CODIGO, NOME, NOME_COR, TAMANHO, ESTOQUE, POSSIV, localizacao.
std::vector<memtable::FieldDef> ReportFields();
// ITEM_PED, the quotation items, calculated fields included.
std::vector<memtable::FieldDef> QuotationItemFields();
// COR_PED, the colour quantities of the quotation items.
std::vector<memtable::FieldDef> QuotationColourFields();

}  // namespace replenishment
