/*
 * Turns a branch number or a typed sale-type code into the name shown beside it. Branches are
 * found in the in-memory list; sale types are asked of the database through the shared query
 * QUECON5, whose SQL and result each lookup replaces.
 */
#include "replenishment/run/choices.h"

#include <optional>

#include "data_module/UDatabase.h"
#include "platform/env/numbers.h"
#include "platform/format/format.h"
#include "platform/memtable/memtable.h"
#include "replenishment/sql/statements.h"

namespace replenishment {

// Zero counts as a number: 0 gives "00 - " and the name, and 123 keeps its three digits.
std::string BranchShown(const std::optional<std::int32_t>& number, const std::string& name) {
  return number ? ui::FormatFloat("00", *number) + " - " + name : std::string();
}

std::string ChooseBranch(memtable::Table& cds1, std::int32_t branch_number) {
  // Returns before the read, so a miss never yields the name of whichever row is current.
  if (!cds1.Locate({"NUMERO"}, {memtable::Value{branch_number}})) return {};
  return cds1.AsString("nome");
}

namespace {

// The sale type's name, or nullopt when the code names none.
std::optional<std::string> FindSaleType(shell::TDados& dados, const std::string& code) {
  const auto value = env::ParseInt32(code);
  // Text that does not parse costs no query.
  if (!value) return std::nullopt;
  dados.QUECON5.ClearSql();
  dados.QUECON5.AddSql(sql::kSaleTypeName);
  dados.QUECON5.SetParams({std::int64_t{*value}});
  dados.QUECON5.Open();
  // Stays nullopt only when no row came back; a sale type with an empty description still counts
  // as named.
  std::optional<std::string> name;
  if (!dados.QUECON5.Eof()) name = dados.QUECON5.FieldByName("DESCRICAO").AsString();
  dados.QUECON5.Close();
  return name;
}

}  // namespace

bool SaleTypeNamed(shell::TDados& dados, const std::string& code) {
  return FindSaleType(dados, code).has_value();
}

std::string SaleTypeName(shell::TDados& dados, const std::string& code) {
  return FindSaleType(dados, code).value_or("");
}

}  // namespace replenishment
