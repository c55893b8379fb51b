// Field definitions of the screen's in-memory tables, in their field order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/memtable/memtable.h"

namespace replenishment {

// Display picture of every quantity of the grid and the report table.
inline constexpr const char* kQuantityPicture = "#,##0.###";

// A cell of the screen's tables as read by field name: an empty number is 0,
// an empty text "".
double NumberOrZero(const memtable::Value& cell);
std::int32_t IntegerOrZero(const memtable::Value& cell);
std::string TextOrEmpty(const memtable::Value& cell);
// The text of a row's field.
std::string TextAt(const memtable::Table& table, std::size_t row, std::string_view field);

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
// cds3, the replenishment grid: CODIGO … POSSIV, COD_COR, COR, and
// EM_ORCAMENTO, what the journal's open proposals still hold (empty when the
// branch has none).
// "Em orçamento", shown after "Saldo à Enviar" while the grid holds a run
// whose branch has open proposals.
const GridColumn& PendingGridColumn();
std::vector<memtable::FieldDef> GridFields();
// cds4, the short report: CODIGO, NOME, NOME_COR, TAMANHO, ESTOQUE, POSSIV, localizacao.
std::vector<memtable::FieldDef> ReportFields();
// ITEM_PED, the quotation items, calculated fields included.
std::vector<memtable::FieldDef> QuotationItemFields();
// COR_PED, the colour quantities of the quotation items.
std::vector<memtable::FieldDef> QuotationColourFields();

}  // namespace replenishment
