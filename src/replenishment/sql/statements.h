// The statements of the computation, in one place for the run and for the
// measurements of its parts.
#pragma once

#include <cstddef>
#include <string>

#include "platform/env/datetime.h"

namespace replenishment::sql {

// A date as a quoted month/day/year SQL literal: 31 December 2023 gives
// '12/31/2023'. Built from the date itself, so the literal is valid whatever
// the short date form is.
std::string SqlDateText(env::Date date);

// Branch sales and returns of the period, per product, size and colour; the
// dates enter as SQL date texts.
std::string Sales(env::Date start, env::Date end);
std::string Returns(env::Date start, env::Date end);
// One of several disjoint parts of the sales or the returns, split by the
// product code: the rows of products with as many of the boundaries at or
// below their code as the part's number. Every row falls in exactly one
// part, whatever the boundaries; in increasing order, the parts one after
// another give the rows in the whole statement's order. Parameters: the
// `boundaries` codes, then the part's number (0 to boundaries).
std::string SalesPart(env::Date start, env::Date end, std::size_t boundaries);
std::string ReturnsPart(env::Date start, env::Date end, std::size_t boundaries);
// Product codes that split the period's sale lines into about equal parts,
// in increasing order: the first code of each part after the first. The
// lines are those of one note in 31 by its number: a sample, so that the
// question costs little beside the statements it splits, and the lines, not
// the catalogue, so that products never sold in the period do not tilt the
// parts. Too few sampled lines give fewer codes than asked. Parameters: the
// number of boundaries wanted, the period's start and end, then the number
// of parts twice.
inline constexpr const char* kSoldProductBoundaries =
    "select first (?) cod_prod from (select c.cod_prod, row_number() over (order by c.cod_prod) r, "
    "count(*) over () n from nota_publ a inner join itens_saida_cor c on "
    "(c.numero=a.numero and c.tipo=a.tipo) where a.data between ? and ? and a.canc='N' and "
    "mod(a.numero, 31) = 0) x where x.r > 1 and "
    "mod(cast(x.r - 1 as integer) * cast(? as integer), cast(x.n as integer)) < ?";
// The same from the catalogue, where the sample is too small: parameters
// the number of boundaries wanted, then the number of parts twice.
inline constexpr const char* kProductBoundaries =
    "select first (?) codigo from (select codigo, row_number() over (order by codigo) r, "
    "count(*) over () n from produtos) x where x.r > 1 and "
    "mod(cast(x.r - 1 as integer) * cast(? as integer), cast(x.n as integer)) < ?";
// Head-store shipments to the customer records that share the branch's CNPJ.
// Parameters: start date, end date, CNPJ, and the sale type when asked for.
std::string Shipments(bool with_sale_type);
// The same shipments of every sale type from a day on, whatever the period:
// what closes the open proposals. Parameters: the day, CNPJ.
std::string ShipmentsSince();
// The documents behind a grid figure, each with its parameters in this
// order: start and end date, product, size, colour number; the shipments
// then the branch's CNPJ and, when asked for, the sale type. They read the
// lines the statements above read.
std::string SalesDocuments();
std::string ReturnsDocuments();
std::string ShipmentsDocuments(bool with_sale_type);
// Parameter: CNPJ.
inline constexpr const char* kCustomers = "select CODIGO from CLIENTES where CNPJ_CPF = ?";
// Parameters: product code, size, colour number.
inline constexpr const char* kStock =
    "select quant from estoque_detalhado where cod_prod = ? and tamanho = ? and cor = ?";
// The stock of several keys at once: one branch per key, each the lookup
// above, numbered in column k from 0. Parameters: three per key.
inline constexpr std::size_t kStockBatchSize = 100;
std::string StockBatch(std::size_t keys);
// The whole stock table in the server's own order, for one pass.
inline constexpr const char* kStockPass =
    "select cod_prod, tamanho, cor, quant from estoque_detalhado";
// How many rows the table has, counting no further than the bound number.
inline constexpr const char* kStockRowsUpTo =
    "select count(*) n from (select first (?) 1 x from estoque_detalhado)";
// The stock table's name as the catalogue keeps it.
inline constexpr const char* kStockTableName = "ESTOQUE_DETALHADO";
// The columns of a table. Parameter: the table's name as the catalogue
// keeps it.
inline constexpr const char* kTableColumns =
    "select rf.rdb$field_name field_name, f.rdb$field_type field_type, "
    "f.rdb$field_scale field_scale, coalesce(f.rdb$character_set_id, 0) charset_id, "
    "coalesce(f.rdb$character_length, 0) text_length, "
    "cs.rdb$character_set_name charset_name, co.rdb$collation_name collation_name "
    "from rdb$relation_fields rf "
    "join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
    "left join rdb$character_sets cs "
    "on cs.rdb$character_set_id = coalesce(f.rdb$character_set_id, 0) "
    "left join rdb$collations co "
    "on co.rdb$character_set_id = coalesce(f.rdb$character_set_id, 0) "
    "and co.rdb$collation_id = coalesce(rf.rdb$collation_id, f.rdb$collation_id, 0) "
    "where rf.rdb$relation_name = ?";
// The columns of a table's active indexes, each index's in its order.
// Parameter: the table's name.
inline constexpr const char* kTableIndexColumns =
    "select s.rdb$index_name index_name, s.rdb$field_name field_name "
    "from rdb$indices i join rdb$index_segments s on s.rdb$index_name = i.rdb$index_name "
    "where i.rdb$relation_name = ? and coalesce(i.rdb$index_inactive, 0) = 0 "
    "order by s.rdb$index_name, s.rdb$field_position";
inline constexpr const char* kBranchCnpj = "select cnpj from agente";
// The sale types the screen lists by name.
inline constexpr const char* kSaleTypes = "select CODIGO, DESCRICAO from TIPO_VENDA";
// Whether a sale-type code names a row of the sale types. Parameter: the code.
inline constexpr const char* kSaleTypeName = "select DESCRICAO from TIPO_VENDA where CODIGO = ?";

// The head store's storage location of a product. Parameter: the code.
inline constexpr const char* kLocation = "select LOCALIZACAO from produtos where codigo = ?";
// The products table's name as the catalogue keeps it.
inline constexpr const char* kProductsTableName = "PRODUTOS";
// Every product's code and location in the server's own order, for one pass.
inline constexpr const char* kLocationPass = "select codigo, localizacao from produtos";
// How many products there are, counting no further than the bound number.
inline constexpr const char* kProductRowsUpTo =
    "select count(*) n from (select first (?) 1 x from produtos)";

}  // namespace replenishment::sql
