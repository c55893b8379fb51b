// Small readable store and branch databases of March 2024 with the cases
// the replenishment computation must get right; shared by the computation
// and batch command tests.
#pragma once

#include <string>
#include <vector>

namespace memtable {
class Table;
}
namespace replenishment {
struct ProcessChoices;
}

namespace fixtures {

inline constexpr const char* kBranchCnpj = "11.111.111/0001-11";

// Colours and products, the same in the store and in the branch.
std::vector<std::string> Catalogue();
// a + b.
std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b);
// Head store: customers, sale types, shipments and stock.
std::vector<std::string> StoreData();
// Branch: its CNPJ, sales and returns.
std::vector<std::string> BranchData();

// The choices of a run on branch 3, "Filial Centro", over March 2024.
replenishment::ProcessChoices March(bool deduct, std::string sale_type = "", bool named = true);
// A number cell of the current row as the shortest text that reads back
// ("2.5"); "-" when empty.
std::string Num(const memtable::Table& t, const char* field);

// Appends a branch to the branch list cds1.
void AddBranch(memtable::Table& cds1, int number, const std::string& name, const std::string& ip,
               const std::string& port, const std::string& file);

}  // namespace fixtures
