#include "replenishment/stock/allocation.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "platform/memtable/memtable.h"
#include "replenishment/rules/tables.h"
#include "replenishment/stock/catalogue.h"

namespace replenishment {
namespace {

double Need(const Claim& c) { return c.need > 0 ? c.need : 0; }

std::vector<double> ByPriority(double stock, const std::vector<Claim>& claims) {
  std::vector<double> given(claims.size(), 0.0);
  double left = stock;
  for (std::size_t i = 0; i < claims.size() && left > 0; ++i) {
    given[i] = std::min(Need(claims[i]), left);
    left -= given[i];
  }
  return given;
}

std::vector<double> Proportionally(double stock, const std::vector<Claim>& claims, double needed) {
  std::vector<double> given(claims.size(), 0.0);
  std::vector<double> remainder(claims.size(), 0.0);
  double whole_units = 0;
  for (std::size_t i = 0; i < claims.size(); ++i) {
    const double share = stock * Need(claims[i]) / needed;
    // stock < needed, so the share and its whole units stay below the need.
    given[i] = std::floor(share);
    remainder[i] = share - given[i];
    whole_units += given[i];
  }
  std::vector<std::size_t> order(claims.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (remainder[a] != remainder[b]) return remainder[a] > remainder[b];
    if (Need(claims[a]) != Need(claims[b])) return Need(claims[a]) > Need(claims[b]);
    return claims[a].branch < claims[b].branch;
  });
  // Each claim can take more than its remainder (at most one unit, at most
  // what it lacks), and the remainders add up to what is left: one round
  // hands it all out.
  double left = stock - whole_units;
  for (const std::size_t i : order) {
    if (left <= 0) break;
    const double piece = std::min({1.0, Need(claims[i]) - given[i], left});
    if (piece <= 0) continue;
    given[i] += piece;
    left -= piece;
  }
  return given;
}

// Rounding of the pieces may carry their sum an ulp past the stock; the
// excess comes off the last claims.
void KeepWithinStock(double stock, std::vector<double>& given) {
  double total = 0;
  for (const double g : given) total += g;
  for (std::size_t i = given.size(); i-- > 0 && total > stock;) {
    if (given[i] <= 0) continue;
    const double cut = std::min(given[i], total - stock);
    given[i] -= cut;
    total = 0;
    for (const double g : given) total += g;
  }
}

}  // namespace

std::vector<double> Allocate(double stock, const std::vector<Claim>& claims, AllocationRule rule) {
  std::vector<double> given(claims.size(), 0.0);
  if (!(stock > 0)) return given;
  double needed = 0;
  for (const Claim& c : claims) needed += Need(c);
  if (needed <= stock) {
    for (std::size_t i = 0; i < claims.size(); ++i) given[i] = Need(claims[i]);
    return given;
  }
  given = rule == AllocationRule::Priority ? ByPriority(stock, claims)
                                           : Proportionally(stock, claims, needed);
  KeepWithinStock(stock, given);
  return given;
}


std::vector<std::vector<double>> AllocateGrids(const std::vector<const memtable::Table*>& grids,
                                               const std::vector<std::int32_t>& branches,
                                               AllocationRule rule) {
  struct Place {
    std::size_t grid;
    std::size_t row;
  };
  struct Group {
    double stock = 0;
    std::vector<Claim> claims;
    std::vector<Place> places;
  };
  std::unordered_map<std::string, std::size_t> group_of;
  std::vector<Group> groups;
  std::vector<std::vector<double>> given(grids.size());
  for (std::size_t g = 0; g < grids.size(); ++g) {
    const memtable::Table& grid = *grids[g];
    const std::size_t product = grid.FieldIndex("CODIGO");
    const std::size_t size = grid.FieldIndex("TAMANHO");
    const std::size_t colour = grid.FieldIndex("COR");
    const std::size_t need = grid.FieldIndex("ENVIAR");
    const std::size_t stock = grid.FieldIndex("ESTOQUE");
    const std::size_t rows = grid.StoredRowCount();
    given[g].assign(rows, 0.0);
    for (std::size_t r = 0; r < rows; ++r) {
      const std::string key = catalogue::KeyAsTheStoreCompares(
          TextOrEmpty(grid.ValueAt(r, product)), TextOrEmpty(grid.ValueAt(r, size)),
          IntegerOrZero(grid.ValueAt(r, colour)));
      const auto [it, added] = group_of.try_emplace(key, groups.size());
      if (added) {
        groups.emplace_back();
        groups.back().stock = NumberOrZero(grid.ValueAt(r, stock));
      }
      Group& group = groups[it->second];
      group.claims.push_back({NumberOrZero(grid.ValueAt(r, need)), branches.at(g)});
      group.places.push_back({g, r});
    }
  }
  for (const Group& group : groups) {
    const std::vector<double> split = Allocate(group.stock, group.claims, rule);
    for (std::size_t i = 0; i < split.size(); ++i) {
      given[group.places[i].grid][group.places[i].row] = split[i];
    }
  }
  return given;
}

}  // namespace replenishment
