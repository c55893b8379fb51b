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
// Every figure is taken at its decimal value (the shortest decimal text of
// the number, to the millionth) and the split is computed on those decimals
// exactly, in whole numbers of millionths: a remainder of 1/3 equals another
// 1/3, whatever binary fractions would say.
//
// Steps, for every way:
// - the reserve stays in the store: a number of units, or a percentage of
//   the store's stock of the key, rounded down to whole units;
// - a need of 0 or below, and a stock of 0 or below, give nothing;
// - a stock that covers every need gives each claim its need;
// - the minimum: each claim with a need first gets up to that many units
//   (its need at most), in the order given while the stock lasts;
// - the rest is split by the rule;
// - no claim gets more than its need, and the sum given never passes the
//   stock left after the reserve.
//
// Proportional: each claim's share is stock × need / (sum of the needs).
// Every claim gets the whole units of its share; the units left are handed
// out one by one by largest remainder (the fraction of the share), ties to
// the larger need, then to the lower branch number, then to the claim given
// first. The stock left after the whole units may itself be a fraction: it
// is handed out in the same order, at most one unit and never more than a
// claim still lacks, so that nothing a branch needs stays in the store. With
// whole needs and a whole stock every quantity given is whole.
//
// Priority: the claims are served in the order given, each with the smaller
// of its need and what is left.
//
// Cover: each next unit goes to the claim whose days of sales in hand,
// (its own stock + what it was given so far) / its sales per day, are
// fewest; ties to the larger need, then to the claim given first; a claim
// never gets past its need, nor a piece above one unit or above what is
// left; a claim that sells nothing (speed 0 or below) gets nothing by this
// rule (the minimum it may still get). Computed by filling up to a common
// level, not unit by unit: linear in the claims, whatever the stock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace memtable {
class Table;
}

namespace replenishment {

enum class AllocationRule { Proportional, Priority, Cover };

struct Claim {
  double need = 0;          // the branch's ENVIAR; 0 or below is no need
  std::int32_t branch = 0;  // its number, for the ties
  double stock = 0;         // cover: the branch's own stock of the key
  double speed = 0;         // cover: what the branch sells of the key per day
};

struct Reserve {
  double amount = 0;     // 0 or above
  bool percent = false;  // amount is a percentage (at most 100) of the stock
};

struct SplitRules {
  AllocationRule rule = AllocationRule::Proportional;
  Reserve reserve;
  std::int64_t minimum = 0;  // whole units, 0 or above
};

// The quantity given to each claim, in the order of the claims. Throws, with
// the text to show, on a figure too large to compute exactly (above
// 1,000,000,000,000 units).
std::vector<double> Allocate(double stock, const std::vector<Claim>& claims,
                             const SplitRules& rules);
inline std::vector<double> Allocate(double stock, const std::vector<Claim>& claims,
                                    AllocationRule rule) {
  return Allocate(stock, claims, SplitRules{rule, {}, 0});
}

// The reserve as a user types it: a number of units ("5", "2,5") or a
// percentage ("10%", "12,5 %"). nullopt for a negative number, a
// percentage above 100, a number above 1,000,000,000,000 and anything that
// is not a number.
std::optional<Reserve> ParseReserve(std::string_view text);
// The minimum as a user types it: a whole number of units from 0 to
// 1,000,000,000,000; nullopt for anything else.
std::optional<std::int64_t> ParseMinimum(std::string_view text);

// What the cover rule knows of a branch's grid row besides its need: the
// branch's own stock of the row's key and its sales per day.
struct RowCover {
  double stock = 0;
  double speed = 0;
};
// Per grid, per row in grid order.
using GridsCover = std::vector<std::vector<RowCover>>;

// The grid rows of every branch grouped by product code and size (exact
// letter case, blanks at the end not counted, as the store compares them)
// and colour number, the keys in the order they are first met, each key's
// rows grid by grid in row order. Two rows of one grid with the same key
// stay two places.
struct GroupedRows {
  struct Place {
    std::uint32_t grid;
    std::uint32_t row;
  };
  // Per key: the head store's stock, the ESTOQUE of its rows.
  std::vector<double> stock;
  // The places of key k are those from start[k] to start[k + 1] - 1, each
  // with its claim: the row's ENVIAR (and cover figures), the branch left 0.
  std::vector<std::size_t> start;
  std::vector<Place> places;
  std::vector<Claim> claims;

  std::size_t KeyCount() const { return stock.size(); }
};

// Groups the rows of computed grids (cds3 of each branch); with `cover`,
// each claim also holds the row's own stock and speed.
GroupedRows GroupGridRows(const std::vector<const memtable::Table*>& grids,
                          const GridsCover* cover = nullptr);

// Splits the stock across computed grids (in the order the branches were
// given, with their numbers): each row's need is its ENVIAR and the stock of
// a key the ESTOQUE of its rows, read for all of them at once; the cover
// rule needs `cover`.
// Returns, per grid and per row in grid order, the quantity given.
std::vector<std::vector<double>> AllocateGrids(const std::vector<const memtable::Table*>& grids,
                                               const std::vector<std::int32_t>& branches,
                                               const SplitRules& rules,
                                               const GridsCover* cover = nullptr);
inline std::vector<std::vector<double>> AllocateGrids(
    const std::vector<const memtable::Table*>& grids, const std::vector<std::int32_t>& branches,
    AllocationRule rule) {
  return AllocateGrids(grids, branches, SplitRules{rule, {}, 0});
}

}  // namespace replenishment
