// Small readable store and branch databases of March 2024 with the cases
// the replenishment computation must get right; shared by the computation
// and batch command tests.
#pragma once

#include <string>
#include <vector>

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

}  // namespace fixtures
