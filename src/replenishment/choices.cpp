/*
 * Looks up a branch's name in the table in memory, and asks the database whether a sale type code
 * exists.
 */
#include "replenishment/choices.h"

#include "platform/env/numbers.h"
#include "platform/memtable/memtable.h"
#include "replenishment/statements.h"
#include "shell/UDatabase.h"

namespace replenishment {

std::string ChooseBranch(memtable::Table& cds1, std::int32_t branch_number) {
  // A match also moves cds1 to that branch, the row Run later takes the address from.
  if (!cds1.Locate({"NUMERO"}, {memtable::Value{branch_number}})) return {};
  return cds1.AsString("nome");
}

bool SaleTypeNamed(shell::TDados& dados, const std::string& code) {
  const auto value = env::ParseInt32(code);
  // Text that does not parse is refused without a query.
  if (!value) return false;
  dados.QUECON5.ClearSql();
  dados.QUECON5.AddSql(sql::kSaleTypeName);
  dados.QUECON5.SetParams({std::int64_t{*value}});
  dados.QUECON5.Open();
  const bool named = !dados.QUECON5.Eof();
  dados.QUECON5.Close();
  return named;
}

}  // namespace replenishment
