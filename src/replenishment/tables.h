// Field definitions of the screen's in-memory tables, in their field order.
#pragma once

#include <vector>

#include "platform/memtable/memtable.h"

namespace replenishment {

// cds1, the branch list: NUMERO, nome, ip, arquivo, porta.
std::vector<memtable::FieldDef> BranchListFields();
// cds2, the choices record: empresa ("00"), tipo.
std::vector<memtable::FieldDef> ChoicesFields();
// cds3, the replenishment grid: CODIGO … POSSIV, COD_COR, COR.
std::vector<memtable::FieldDef> GridFields();
// cds4, the short report: CODIGO, NOME, NOME_COR, TAMANHO, ESTOQUE, POSSIV, localizacao.
std::vector<memtable::FieldDef> ReportFields();
// ITEM_PED, the quotation items, calculated fields included.
std::vector<memtable::FieldDef> QuotationItemFields();
// COR_PED, the colour quantities of the quotation items.
std::vector<memtable::FieldDef> QuotationColourFields();

}  // namespace replenishment
