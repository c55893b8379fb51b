// Splitting the head store's stock of one product, size and colour across
// the branches that need it, when several branches are refilled in one run.
//
// Example:
//   bool SixEach() {
//     using namespace replenishment;
//     return Allocate(12, {{10, 1}, {10, 3}}, AllocationRule::Proportional) ==
//            std::vector<double>{6, 6};
//   }
//
// Rules shared by both ways:
// - a need of 0 or below, and a stock of 0 or below, give nothing;
// - a stock that covers every need gives each claim its need;
// - no claim gets more than its need, and the sum given never passes the
//   stock.
//
// Proportional: each claim's share is stock × need / (sum of the needs).
// Every claim gets the whole units of its share; the units left are handed
// out one by one by largest remainder (the fraction of the share), ties to
// the larger need, then to the lower branch number, then to the claim given
// first. Quantities are real numbers (metres, kilos), so the stock left
// after the whole units may itself be a fraction: it is handed out in the
// same order, at most one unit and never more than a claim still lacks, so
// that nothing a branch needs stays in the store. With whole needs and a
// whole stock every quantity given is whole.
//
// Priority: the claims are served in the order given, each with the smaller
// of its need and what is left.
#pragma once

#include <cstdint>
#include <vector>

namespace memtable {
class Table;
}

namespace replenishment {

enum class AllocationRule { Proportional, Priority };

struct Claim {
  double need = 0;          // the branch's ENVIAR; 0 or below is no need
  std::int32_t branch = 0;  // its number, for the ties
};

// The quantity given to each claim, in the order of the claims.
std::vector<double> Allocate(double stock, const std::vector<Claim>& claims, AllocationRule rule);

// Splits the stock across computed grids (cds3 of each branch, in the order
// the branches were given, with their numbers): the rows are grouped by
// product code and size (exact letter case, blanks at the end not counted,
// as the store compares them) and colour number; each row's need is its
// ENVIAR and the stock of a group the ESTOQUE of its rows, read for all of
// them at once. Two rows of one grid with the same key claim apart. Returns,
// per grid and per row in grid order, the quantity given.
std::vector<std::vector<double>> AllocateGrids(const std::vector<const memtable::Table*>& grids,
                                               const std::vector<std::int32_t>& branches,
                                               AllocationRule rule);

}  // namespace replenishment
