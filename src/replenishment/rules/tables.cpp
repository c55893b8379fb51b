/*
 * Builds the field lists of the screen's in-memory tables and reads their cells with a default in
 * place of a missing value. The small helpers at the top each make one FieldDef, and the field
 * functions assemble them into a fresh vector per call, in table order. The grid's column
 * descriptions are kept apart from its fields and tied to them by field name alone, so a field
 * renamed in one place must be renamed in the other.
 */
#include "replenishment/rules/tables.h"

namespace replenishment {
namespace {

using memtable::FieldDef;
using memtable::FieldType;

FieldDef Text(const char* name, int size) { return {name, FieldType::String, size, false, "", ""}; }
FieldDef Int(const char* name, const char* format = "") {
  return {name, FieldType::Integer, 0, false, "", format};
}
FieldDef Real(const char* name, const char* format = "") {
  return {name, FieldType::Float, 0, false, "", format};
}
// Takes the definition by value, so it wraps a Text or Real call and marks that copy, leaving the
// rest of the definition as built.
FieldDef Calculated(FieldDef def) {
  def.calculated = true;
  return def;
}

constexpr const char* kQuantity = kQuantityPicture;

}  // namespace

// Accepts both numeric types a cell can hold; a 32-bit integer converts to double exactly. Text or
// an empty cell falls through to 0, so a caller cannot tell a missing number from a real zero.
double NumberOrZero(const memtable::Value& cell) {
  if (const auto* d = std::get_if<double>(&cell)) return *d;
  if (const auto* i = std::get_if<std::int32_t>(&cell)) return *i;
  return 0;
}

// Does not convert: a cell holding the double 3.0 gives 0, not 3. Fields made with Real must be
// read through NumberOrZero.
std::int32_t IntegerOrZero(const memtable::Value& cell) {
  const auto* i = std::get_if<std::int32_t>(&cell);
  return i ? *i : 0;
}

std::string TextOrEmpty(const memtable::Value& cell) {
  const auto* text = std::get_if<std::string>(&cell);
  return text ? *text : std::string();
}

std::string TextAt(const memtable::Table& table, std::size_t row, std::string_view field) {
  return TextOrEmpty(table.ValueAt(row, table.FieldIndex(field)));
}

// Built once on first use and kept until the program ends, so callers may hold the reference. Of
// the ten columns, four give a pixel width and six leave it at 0.
const std::vector<GridColumn>& GridColumns() {
  static const std::vector<GridColumn> columns = {
      {"CODIGO", "Código", 89, false, false},         {"NOME", "Produto", 243, false, false},
      {"NOME_COR", "Nome da Cor", 151, false, false}, {"TAMANHO", "TAM", 36, false, false},
      {"ORC_VENDA", "Orç.Venda", 0, false, false},    {"DEVOLUCAO", "Devolução", 0, false, false},
      {"JA_ENVIADO", "Já Enviado", 0, false, false},  {"ENVIAR", "ENVIAR", 0, true, false},
      {"ESTOQUE", "Estoque", 0, true, true},          {"POSSIV", "Saldo à Enviar", 96, true, false},
  };
  return columns;
}

const GridColumn& PendingGridColumn() {
  static const GridColumn column{"EM_ORCAMENTO", "Em orçamento", 0, false, false};
  return column;
}

std::vector<FieldDef> ChoicesFields() { return {Int("empresa", "00"), Int("tipo")}; }

std::vector<FieldDef> SaleTypeFields() { return {Int("CODIGO"), Text("DESCRICAO", 20)}; }

// The pending field comes last, after COD_COR and COR, though its column is shown right after
// POSSIV; positions here and in the column list therefore part after the tenth.
std::vector<FieldDef> GridFields() {
  return {Text("CODIGO", 14),
          Text("NOME", 60),
          Text("NOME_COR", 30),
          Text("TAMANHO", 5),
          Real("ORC_VENDA", kQuantity),
          Real("DEVOLUCAO", kQuantity),
          Real("JA_ENVIADO", kQuantity),
          Real("ENVIAR", kQuantity),
          Real("ESTOQUE", kQuantity),
          Real("POSSIV", kQuantity),
          Text("COD_COR", 15),
          Int("COR"),
          Real("EM_ORCAMENTO", kQuantity)};
}

// The fields shared with GridFields keep the same types, lengths and pictures, so a grid row's
// values fit here unchanged.
std::vector<FieldDef> ReportFields() {
  return {Text("CODIGO", 14),     Text("NOME", 60),           Text("NOME_COR", 30),
          Text("TAMANHO", 5),     Real("ESTOQUE", kQuantity), Real("POSSIV", kQuantity),
          Text("localizacao", 25)};
}

std::vector<FieldDef> QuotationItemFields() {
  return {Int("NUMERO"),
          Real("PRECO", "#,###,##0.00"),
          Real("QUANT", "#,###,##0.###"),
          Calculated(Real("tot", "#,###,##0.00")),
          Text("COD_PROD", 13),
          Int("TIPO"),
          Real("DESCONTO"),
          Text("FLAG_DESC", 1),
          Real("PRECO_VD_ORIGINAL", "#,##0.00"),
          Calculated(Real("PRECO_BRUTO", "#,###,##0.00")),
          Calculated(Real("DESC_IT", "#,##0.0%")),
          Text("TAMANHO", 3),
          Int("AUTOINC"),
          Calculated(Text("promo", 1)),
          Text("tag", 1)};
}

// NUMERO, COD_PROD, TAMANHO and TIPO have the same types and lengths as in QuotationItemFields, so
// the two tables' values compare alike.
std::vector<FieldDef> QuotationColourFields() {
  return {Int("NUMERO"), Text("COD_PROD", 13), Text("TAMANHO", 3),
          Int("COR"),    Real("QUANT"),        Int("TIPO")};
}

}  // namespace replenishment
