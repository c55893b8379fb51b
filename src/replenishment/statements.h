// The statements of the computation, in one place for the run and for the
// measurements of its parts.
#pragma once

#include <cstddef>
#include <string>

#include "platform/env/datetime.h"

namespace replenishment::sql {

// Branch sales and returns of the period, per product, size and colour; the
// dates enter as SQL date texts.
std::string Sales(env::Date start, env::Date end);
std::string Returns(env::Date start, env::Date end);
// Head-store shipments to the customer records that share the branch's CNPJ.
// Parameters: start date, end date, CNPJ, and the sale type when asked for.
std::string Shipments(bool with_sale_type);
// Parameter: CNPJ.
inline constexpr const char* kCustomers = "select CODIGO from CLIENTES where CNPJ_CPF = ?";
// Parameters: product code, size, colour number.
inline constexpr const char* kStock =
    "select quant from estoque_detalhado where cod_prod = ? and tamanho = ? and cor = ?";
// The stock of several keys at once: one branch per key, each the lookup
// above, numbered in column k from 0. Parameters: three per key.
inline constexpr std::size_t kStockBatchSize = 100;
std::string StockBatch(std::size_t keys);
inline constexpr const char* kBranchCnpj = "select cnpj from agente";
// Whether a sale-type code names a row of the sale types. Parameter: the code.
inline constexpr const char* kSaleTypeName = "select DESCRICAO from TIPO_VENDA where CODIGO = ?";

// The head store's storage location of a product. Parameter: the code.
inline constexpr const char* kLocation = "select LOCALIZACAO from produtos where codigo = ?";

}  // namespace replenishment::sql
