// "Processar" as a plain reading of the procedure runs it, for the
// computation's tests to compare with and bench_computation to measure
// against: one statement after another on the data module's queries, a
// stock statement prepared per row and every return and shipment found by
// a scan of its result from the first row. It takes the choices as valid
// and the branch's address as usable, and every text as one both
// connections hold; the run beside the store must give its grid, total,
// messages and errors.
#pragma once

#include <string>
#include <vector>

#include "replenishment/run/computation.h"
#include "replenishment/stock/stock.h"

namespace db {
class Query;
}

namespace literal {

replenishment::ProcessOutcome Processar(const replenishment::ProcessChoices& choices,
                                        replenishment::ProcessContext& context,
                                        replenishment::GridSummary& summary);

// The stock of each key through its own statement
//   select quant from estoque_detalhado where cod_prod = ? and tamanho = ? and cor = ?
// the quant of the first row, 0 without a row.
std::vector<double> LookUpStockPerKey(db::Query& store,
                                      const std::vector<replenishment::StockKey>& keys);

// The location of each product code through its own statement, as the
// report reads it row by row: the localizacao of the first row, "" without.
std::vector<std::string> LookUpLocationsPerCode(db::Query& store,
                                                const std::vector<std::string>& codes);

}  // namespace literal
