#include "replenishment/sql/statements.h"

#include <cstdio>
#include <initializer_list>
#include <string_view>

namespace replenishment::sql {
namespace {

// What a movement statement reads per product, size and colour.
constexpr std::string_view kMovementColumns =
    "select c.cod_prod,p.nome nome_prod,c.tamanho,d.numero nro_cor,d.cod_cor,d.nome "
    "nome_cor,sum(c.quant) quant ";
// The lines of the sales notes and of the returns: a line counts only when
// its colour and its product are in the catalogue. The lists of documents
// behind a grid figure read the same lines.
constexpr std::string_view kSaleLines =
    "from nota_publ a inner join itens_saida_cor c on "
    "(c.numero=a.numero and c.tipo=a.tipo) inner join cores d on (d.numero=c.cor)  inner join "
    "produtos p on (p.codigo=c.cod_prod) ";
constexpr std::string_view kReturnLines =
    "from devolucao a inner join itens_dev_cor c on "
    "(c.numero=a.numero) inner join cores d on (d.numero=c.cor) inner join produtos  p on "
    "(p.codigo=c.cod_prod) ";
constexpr std::string_view kPeriodFrom = "where a.data between ";
constexpr const char* kMovementTail = " and a.canc='N' group by 1,2,3,4,5,6 ";
constexpr std::string_view kBoundPeriod = "where a.data between ? and ? and a.canc='N' ";
// The customers stand as a sub-select with the CNPJ bound, so one customer
// and two thousand give the same statement.
std::string BranchCustomers() { return std::string("a.cod_cli in (") + kCustomers + ")"; }
constexpr const char* kShipmentsSaleType = " and a.tipo_venda = ?";
constexpr const char* kGroupBy = " group by 1,2,3,4,5,6 ";

// The documents behind a grid figure, one row per document and spelling.
constexpr std::string_view kNoteColumns =
    "select a.numero, a.tipo, a.data, c.cod_prod, c.tamanho, sum(c.quant) quant ";
constexpr std::string_view kReturnColumns =
    "select a.numero, a.data, c.cod_prod, c.tamanho, sum(c.quant) quant ";
// The grid row is one group of the sales statement: the same product and
// size exactly.
constexpr const char* kExactKey = "and c.cod_prod = ? and c.tamanho = ? and d.numero = ? ";
// Returns and shipments were looked up ignoring letter case.
constexpr const char* kAnyCaseKey =
    "and upper(c.cod_prod) = upper(cast(? as varchar(100))) "
    "and upper(c.tamanho) = upper(cast(? as varchar(100))) and d.numero = ? ";
constexpr const char* kDocumentSaleType = "and a.tipo_venda = ? ";
constexpr const char* kNotesTail =
    "group by a.numero, a.tipo, a.data, c.cod_prod, c.tamanho order by 3, 1, 2, 4, 5";
constexpr const char* kReturnsTail =
    "group by a.numero, a.data, c.cod_prod, c.tamanho order by 2, 1, 3, 4";

std::string Join(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view part : parts) text += part;
  return text;
}

}  // namespace

std::string SqlDateText(env::Date date) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "'%02u/%02u/%04d'", static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(date.year()));
  return buf;
}

std::string Sales(env::Date start, env::Date end) {
  return Join({kMovementColumns, kSaleLines, kPeriodFrom, SqlDateText(start), " and ",
               SqlDateText(end), kMovementTail});
}

std::string Returns(env::Date start, env::Date end) {
  return Join({kMovementColumns, kReturnLines, kPeriodFrom, SqlDateText(start), " and ",
               SqlDateText(end), kMovementTail});
}

namespace {

std::string PartCondition(std::size_t boundaries) {
  if (boundaries == 0) return {};
  std::string text = " and (";
  for (std::size_t b = 0; b < boundaries; ++b) {
    if (b > 0) text += " + ";
    text += "case when c.cod_prod >= ? then 1 else 0 end";
  }
  return text + ") = ?";
}

}  // namespace

std::string SalesPart(env::Date start, env::Date end, std::size_t boundaries) {
  return Join({kMovementColumns, kSaleLines, kPeriodFrom, SqlDateText(start), " and ",
               SqlDateText(end), PartCondition(boundaries), kMovementTail});
}

std::string ReturnsPart(env::Date start, env::Date end, std::size_t boundaries) {
  return Join({kMovementColumns, kReturnLines, kPeriodFrom, SqlDateText(start), " and ",
               SqlDateText(end), PartCondition(boundaries), kMovementTail});
}

std::string Shipments(bool with_sale_type) {
  return Join({kMovementColumns, kSaleLines, kBoundPeriod, "and ", BranchCustomers(),
               with_sale_type ? kShipmentsSaleType : "", kGroupBy});
}

std::string SalesDocuments() {
  return Join({kNoteColumns, kSaleLines, kBoundPeriod, kExactKey, kNotesTail});
}

std::string ReturnsDocuments() {
  return Join({kReturnColumns, kReturnLines, kBoundPeriod, kAnyCaseKey, kReturnsTail});
}

std::string ShipmentsDocuments(bool with_sale_type) {
  return Join({kNoteColumns, kSaleLines, kBoundPeriod, kAnyCaseKey, "and ", BranchCustomers(),
               " ", with_sale_type ? kDocumentSaleType : "", kNotesTail});
}

std::string ShipmentsSince() {
  return Join({kMovementColumns, kSaleLines, "where a.data >= ? and a.canc='N' and ",
               BranchCustomers(), kGroupBy});
}

std::string StockBatch(std::size_t keys) {
  std::string text;
  for (std::size_t k = 0; k < keys; ++k) {
    if (k > 0) text += " union all ";
    text += "select " + std::to_string(k) +
            " k, quant from estoque_detalhado where cod_prod = ? and tamanho = ? and cor = ?";
  }
  return text;
}

}  // namespace replenishment::sql
