// The screen's tables as the tests build them: the replenishment grid and the
// two quotation tables with their declared fields, calculated ones included.
#pragma once

#include <string>
#include <vector>

#include "platform/memtable/memtable.h"

namespace memtable::testing {

// Builds the field lists and tables that in-memory table tests start from. The small makers fill a
// FieldDef by position, the fourth value marking a calculated field, and the longer lists are put
// together from them. Quotation then creates two tables from two of those lists, indexes them and
// links them, so a test gets the pair ready to open.
inline FieldDef Str(std::string name, int size) {
  return {std::move(name), FieldType::String, size, false, "", ""};
}
inline FieldDef Int(std::string name) {
  return {std::move(name), FieldType::Integer, 0, false, "", ""};
}
inline FieldDef Real(std::string name, std::string format = "") {
  return {std::move(name), FieldType::Float, 0, false, "", std::move(format)};
}
inline FieldDef Calc(std::string name, FieldType type, int size = 0) {
  return {std::move(name), type, size, true, "", ""};
}

inline std::vector<FieldDef> GridFields() {
  return {Str("CODIGO", 14),
          Str("NOME", 60),
          Str("NOME_COR", 30),
          Str("TAMANHO", 5),
          Real("ORC_VENDA", "#,##0.###"),
          Real("DEVOLUCAO", "#,##0.###"),
          Real("JA_ENVIADO", "#,##0.###"),
          Real("ENVIAR", "#,##0.###"),
          Real("ESTOQUE", "#,##0.###"),
          Real("POSSIV", "#,##0.###"),
          Str("COD_COR", 15),
          Int("COR")};
}

inline std::vector<FieldDef> ItemFields() {
  // Product codes are declared with 13 characters and sizes with 3 here, against 14 and 5 in the
  // grid's list.
  return {Int("NUMERO"),
          Real("PRECO", "#,###,##0.00"),
          Real("QUANT", "#,###,##0.###"),
          Calc("tot", FieldType::Float),
          Str("COD_PROD", 13),
          Int("TIPO"),
          Real("DESCONTO"),
          Str("FLAG_DESC", 1),
          Real("PRECO_VD_ORIGINAL", "#,##0.00"),
          Calc("PRECO_BRUTO", FieldType::Float),
          Calc("DESC_IT", FieldType::Float),
          Str("TAMANHO", 3),
          Int("AUTOINC"),
          Calc("promo", FieldType::String, 1),
          Str("tag", 1)};
}

inline std::vector<FieldDef> ColourFields() {
  return {Int("NUMERO"), Str("COD_PROD", 13), Str("TAMANHO", 3),
          Int("COR"),    Real("QUANT"),       Int("TIPO")};
}

// Serves ITEM_PED's index and both sides of the link, so a change here reaches all three;
// COR_PED's index spells the same four names out again and must follow.
inline const std::vector<std::string> kItemKey = {"NUMERO", "TIPO", "COD_PROD", "TAMANHO"};

// ITEM_PED with its index, and COR_PED as its detail.
struct Quotation {
  // Declared before colour, which is given its address, so it is built first and destroyed last.
  Table item{"ITEM_PED", ItemFields()};
  Table colour{"COR_PED", ColourFields()};
  Quotation() {
    item.AddIndex("idx", kItemKey);
    colour.AddIndex("idx", {"NUMERO", "TIPO", "COD_PROD", "TAMANHO", "COR"});
    colour.SetMaster(&item, kItemKey, kItemKey);
  }
};

}  // namespace memtable::testing
