#include "replenishment/sql/statements.h"

#include <cstdio>

namespace replenishment::sql {
namespace {

constexpr const char* kSalesHead =
    "select c.cod_prod,p.nome nome_prod,c.tamanho,d.numero nro_cor,d.cod_cor,d.nome "
    "nome_cor,sum(c.quant) quant from nota_publ a inner join itens_saida_cor c on "
    "(c.numero=a.numero and c.tipo=a.tipo) inner join cores d on (d.numero=c.cor)  inner join "
    "produtos p on (p.codigo=c.cod_prod) where a.data between ";
constexpr const char* kReturnsHead =
    "select c.cod_prod,p.nome nome_prod,c.tamanho,d.numero nro_cor,d.cod_cor,d.nome "
    "nome_cor,sum(c.quant) quant from devolucao a inner join itens_dev_cor c on "
    "(c.numero=a.numero) inner join cores d on (d.numero=c.cor) inner join produtos  p on "
    "(p.codigo=c.cod_prod) where a.data between ";
constexpr const char* kMovementTail = " and a.canc='N' group by 1,2,3,4,5,6 ";
// The shipments' columns, tables and joins; their conditions follow.
constexpr const char* kShipmentsFrom =
    "select c.cod_prod,p.nome nome_prod,c.tamanho,d.numero nro_cor,d.cod_cor,d.nome "
    "nome_cor,sum(c.quant) quant from nota_publ a inner join itens_saida_cor c on "
    "(c.numero=a.numero and c.tipo=a.tipo) inner join cores d on (d.numero=c.cor)  inner join "
    "produtos p on (p.codigo=c.cod_prod) where ";
// The customers stand as a sub-select with the CNPJ bound, so one customer
// and two thousand give the same statement.
constexpr const char* kShipmentsToBranch =
    " and a.canc='N' and a.cod_cli in (select CODIGO from CLIENTES where CNPJ_CPF = ?)";
constexpr const char* kShipmentsSaleType = " and a.tipo_venda = ?";
constexpr const char* kGroupBy = " group by 1,2,3,4,5,6 ";
}  // namespace

std::string SqlDateText(env::Date date) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "'%02u/%02u/%04d'", static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(date.year()));
  return buf;
}

std::string Sales(env::Date start, env::Date end) {
  return std::string(kSalesHead) + SqlDateText(start) + " and " +
         SqlDateText(end) + kMovementTail;
}

std::string Returns(env::Date start, env::Date end) {
  return std::string(kReturnsHead) + SqlDateText(start) + " and " +
         SqlDateText(end) + kMovementTail;
}

std::string Shipments(bool with_sale_type) {
  return std::string(kShipmentsFrom) + "a.data between ? and ?" + kShipmentsToBranch +
         (with_sale_type ? kShipmentsSaleType : "") + kGroupBy;
}

std::string ShipmentsSince() {
  return std::string(kShipmentsFrom) + "a.data >= ?" + kShipmentsToBranch + kGroupBy;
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
