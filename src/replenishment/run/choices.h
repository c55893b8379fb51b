// Steps that turn what the screen (or the batch command) was given into the
// choices of a run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace memtable {
class Table;
}
namespace shell {
class TDados;
}

namespace replenishment {

// Makes the branch of that number the current row of the branch list, as
// picking it in the lookup list does, and returns the name the list then
// shows (empty when the list has no such branch).
std::string ChooseBranch(memtable::Table& cds1, std::int32_t branch_number);

// A branch as a person reads it: "03 - Filial Ribeirão Preto"; empty with
// no number.
std::string BranchShown(const std::optional<std::int32_t>& number, const std::string& name);

// Whether the sale-type code typed in names a sale type, as the name beside
// it shows; a text that is not a number names none.
bool SaleTypeNamed(shell::TDados& dados, const std::string& code);
// The name shown beside the sale-type code: empty when the code names none.
std::string SaleTypeName(shell::TDados& dados, const std::string& code);

}  // namespace replenishment
