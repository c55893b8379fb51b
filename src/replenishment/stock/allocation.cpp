#include "replenishment/stock/allocation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "platform/env/numbers.h"
#include "platform/env/strings.h"
#include "platform/memtable/memtable.h"
#include "replenishment/rules/tables.h"
#include "replenishment/stock/catalogue.h"

namespace replenishment {
namespace {

// Quantities in whole millionths; products of two of them need 128 bits.
using Micro = std::int64_t;
__extension__ typedef __int128 Wide;
constexpr Micro kUnit = 1'000'000;
constexpr double kLargest = 1e12;  // units; its millionths squared fit Wide

[[noreturn]] void ThrowTooLarge(double value) {
  throw std::runtime_error(
      "Quantidade grande demais para a distribuição: " + env::ShortestNumberText(value) + ".");
}

// The decimal value of a figure, in millionths: its shortest decimal text
// rounded half away from zero at the sixth decimal.
Micro ToMicro(double value) {
  if (!std::isfinite(value) || std::fabs(value) > kLargest) ThrowTooLarge(value);
  const double scaled = value * 1e6;
  const double nearest = std::nearbyint(scaled);
  // Below 1e9 the double lies within 0.19 millionth of its decimal text:
  // a product this close to a whole number rounds to it either way.
  if (std::fabs(value) < 1e9 && std::fabs(scaled - nearest) < 0.25) {
    return static_cast<Micro>(nearest);
  }
  if (std::fabs(value) < 1e-7) return 0;
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed);
  const std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
  const std::size_t point = text.find('.');
  Micro whole = 0;
  for (const char c : text.substr(0, point)) whole = whole * 10 + (c - '0');
  Micro fraction = 0;
  bool up = false;
  if (point != std::string_view::npos) {
    const std::string_view digits = text.substr(point + 1);
    for (std::size_t i = 0; i < 6; ++i) {
      fraction = fraction * 10 + (i < digits.size() ? digits[i] - '0' : 0);
    }
    up = digits.size() > 6 && digits[6] >= '5';
  }
  const Micro magnitude = whole * kUnit + fraction + (up ? 1 : 0);
  return value < 0 ? -magnitude : magnitude;
}

double FromMicro(Micro m) { return static_cast<double>(m) / static_cast<double>(kUnit); }

// One claim as the rules compute it.
struct Exact {
  Micro lack = 0;   // what the claim still needs
  Micro level = 0;  // cover: own stock + given so far
  Micro speed = 0;  // cover
  Micro given = 0;
  Micro need = 0;  // what the rule works on, for the ties
  std::int32_t branch = 0;
};

void ByPriority(Micro left, std::vector<Exact>& claims) {
  for (Exact& c : claims) {
    if (left <= 0) break;
    const Micro piece = std::min(c.lack, left);
    c.given += piece;
    c.lack -= piece;
    left -= piece;
  }
}

void Proportionally(Micro stock, std::vector<Exact>& claims, std::vector<Wide>& remainder,
                    std::vector<std::size_t>& order) {
  Wide needed = 0;
  for (const Exact& c : claims) needed += c.need;
  if (needed == 0) return;
  // share = stock × need / needed millionths; its whole units and the
  // remainder over the one denominator needed × unit, compared exactly.
  const Wide denominator = needed * kUnit;
  remainder.assign(claims.size(), 0);
  Micro left = stock;
  for (std::size_t i = 0; i < claims.size(); ++i) {
    const Wide product = static_cast<Wide>(stock) * claims[i].need;
    const auto units = static_cast<Micro>(product / denominator);
    remainder[i] = product % denominator;
    // stock < needed, so the whole units stay below the need.
    claims[i].given += units * kUnit;
    claims[i].lack -= units * kUnit;
    left -= units * kUnit;
  }
  order.resize(claims.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (remainder[a] != remainder[b]) return remainder[a] > remainder[b];
    if (claims[a].need != claims[b].need) return claims[a].need > claims[b].need;
    if (claims[a].branch != claims[b].branch) return claims[a].branch < claims[b].branch;
    return a < b;
  });
  // Each claim lacks at least its remainder and takes up to one unit; the
  // remainders add up to what is left: one round hands it all out.
  for (const std::size_t i : order) {
    if (left <= 0) break;
    const Micro piece = std::min({kUnit, claims[i].lack, left});
    if (piece <= 0) continue;
    claims[i].given += piece;
    claims[i].lack -= piece;
    left -= piece;
  }
}

// The cover rule's next piece of a claim: its days in hand at the level it
// has reached, the larger need, the claim given first. True when a's piece
// goes before b's.
bool CoverBefore(const std::vector<Exact>& claims, std::size_t a, Micro level_a, std::size_t b,
                 Micro level_b) {
  const Wide da = static_cast<Wide>(level_a) * claims[b].speed;
  const Wide db = static_cast<Wide>(level_b) * claims[a].speed;
  if (da != db) return da < db;
  if (claims[a].need != claims[b].need) return claims[a].need > claims[b].need;
  return a < b;
}

// How many whole-unit pieces a claim takes before the piece (j, level_j):
// those of its levels below, and the one at the same level when it wins the
// tie. At most as many as it has.
Micro PiecesBefore(const std::vector<Exact>& claims, std::size_t i, std::size_t j, Micro level_j) {
  const Exact& c = claims[i];
  const Micro pieces = (c.lack + kUnit - 1) / kUnit;
  // (level_i + k·unit) / speed_i < level_j / speed_j  ⇔  k·unit·speed_j < x
  const Wide x =
      static_cast<Wide>(level_j) * c.speed - static_cast<Wide>(c.level) * claims[j].speed;
  const Wide step = static_cast<Wide>(kUnit) * claims[j].speed;
  if (x < 0) return 0;
  Wide count = (x + step - 1) / step;
  const bool wins_tie = c.need != claims[j].need ? c.need > claims[j].need : i < j;
  if (x % step == 0 && wins_tie) ++count;
  return static_cast<Micro>(std::min<Wide>(count, pieces));
}

void GivePieces(Exact& c, Micro pieces) {
  const Micro amount = std::min(c.lack, pieces * kUnit);
  c.given += amount;
  c.lack -= amount;
  c.level += amount;
}

// Buffers of the cover rule, kept from one key to the next.
struct Bend {
  double level;
  double slope;  // what the filling gains per day above this level
};
struct CoverScratch {
  std::vector<std::size_t> open;
  std::vector<Bend> bends;
  std::vector<Micro> pieces;
  std::vector<std::size_t> heap;
};

void ByCover(Micro left, std::vector<Exact>& claims, CoverScratch& scratch) {
  std::vector<std::size_t>& open = scratch.open;
  open.clear();
  for (std::size_t i = 0; i < claims.size(); ++i) {
    if (claims[i].speed > 0 && claims[i].lack > 0) open.push_back(i);
  }
  if (open.empty()) return;
  // Water-filling: find, on doubles, the level to which the stock nearly
  // fills every claim; every piece below the first piece left above it then
  // goes, counted exactly. What the doubles got wrong is a few pieces either
  // side, which the exact piece-by-piece round below settles.
  Wide lacking = 0;
  for (const std::size_t i : open) lacking += claims[i].lack;
  if (lacking <= left) {
    for (const std::size_t i : open) GivePieces(claims[i], (claims[i].lack + kUnit - 1) / kUnit);
    return;
  }
  if (left >= static_cast<Micro>(2 * open.size()) * kUnit) {
    // The filling as a line broken where a claim starts and where it is
    // full, walked up to the level that holds the target.
    std::vector<Bend>& bends = scratch.bends;
    bends.clear();
    for (const std::size_t i : open) {
      const Exact& c = claims[i];
      const auto speed = static_cast<double>(c.speed);
      bends.push_back({static_cast<double>(c.level) / speed, speed});
      bends.push_back({static_cast<double>(c.level + c.lack) / speed, -speed});
    }
    std::sort(bends.begin(), bends.end(),
              [](const Bend& a, const Bend& b) { return a.level < b.level; });
    const double target =
        static_cast<double>(left) - 0.5 * static_cast<double>(open.size()) * kUnit;
    double low = bends.front().level, filled = 0, slope = 0;
    for (const Bend& b : bends) {
      const double more = slope * (b.level - low);
      if (slope > 0 && filled + more >= target) {
        low += (target - filled) / slope;
        break;
      }
      filled += more;
      low = b.level;
      slope += b.slope;
    }
    // The first piece above the level: of the claim whose next piece after
    // the level is lowest.
    std::size_t j = open.front();
    Micro level_j = 0;
    bool found = false;
    for (const std::size_t i : open) {
      const Exact& c = claims[i];
      const double below =
          std::floor((low * static_cast<double>(c.speed) - static_cast<double>(c.level)) / kUnit);
      const Micro pieces = (c.lack + kUnit - 1) / kUnit;
      const Micro k = std::clamp<Micro>(static_cast<Micro>(std::max(below, 0.0)), 0, pieces);
      if (k >= pieces) continue;
      const Micro level = c.level + k * kUnit;
      if (!found || CoverBefore(claims, i, level, j, level_j)) {
        j = i;
        level_j = level;
        found = true;
      }
    }
    if (found) {
      std::vector<Micro>& pieces = scratch.pieces;
      pieces.assign(open.size(), 0);
      Wide total = 0;
      for (std::size_t n = 0; n < open.size(); ++n) {
        const std::size_t i = open[n];
        pieces[n] = PiecesBefore(claims, i, j, level_j);
        total += std::min<Wide>(claims[i].lack, static_cast<Wide>(pieces[n]) * kUnit);
      }
      if (total <= left) {
        for (std::size_t n = 0; n < open.size(); ++n) {
          const Micro before = claims[open[n]].given;
          GivePieces(claims[open[n]], pieces[n]);
          left -= claims[open[n]].given - before;
        }
      }
    }
  }
  // Piece by piece from there: the lowest days in hand first.
  const auto later = [&](std::size_t a, std::size_t b) {
    return CoverBefore(claims, b, claims[b].level, a, claims[a].level);
  };
  std::vector<std::size_t>& next = scratch.heap;
  next.clear();
  for (const std::size_t i : open) {
    if (claims[i].lack > 0) next.push_back(i);
  }
  std::make_heap(next.begin(), next.end(), later);
  while (left > 0 && !next.empty()) {
    std::pop_heap(next.begin(), next.end(), later);
    const std::size_t i = next.back();
    next.pop_back();
    Exact& c = claims[i];
    const Micro piece = std::min({kUnit, c.lack, left});
    c.given += piece;
    c.lack -= piece;
    c.level += piece;
    left -= piece;
    if (c.lack > 0) {
      next.push_back(i);
      std::push_heap(next.begin(), next.end(), later);
    }
  }
}

// The steps shared by every rule, on buffers kept from one key to the next.
class Splitter {
 public:
  void Split(double stock, const Claim* claims, std::size_t count, const SplitRules& rules,
             double* given) {
    std::fill(given, given + count, 0.0);
    Micro left = ToMicro(stock);
    if (left <= 0) return;
    if (rules.reserve.percent) {
      const Wide kept = static_cast<Wide>(left) * ToMicro(rules.reserve.amount) /
                        (static_cast<Wide>(100) * kUnit * kUnit);
      left -= static_cast<Micro>(kept) * kUnit;
    } else {
      left -= ToMicro(rules.reserve.amount);
    }
    if (left <= 0) return;
    exact_.resize(count);
    Wide needed = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const Micro need = std::max<Micro>(ToMicro(claims[i].need), 0);
      exact_[i] = Exact{need, 0, 0, 0, need, claims[i].branch};
      needed += need;
    }
    if (needed <= left) {
      for (std::size_t i = 0; i < count; ++i) given[i] = FromMicro(exact_[i].lack);
      return;
    }
    if (rules.minimum > 0) {
      const Micro minimum = rules.minimum * kUnit;
      for (Exact& c : exact_) {
        const Micro piece = std::min({minimum, c.lack, left});
        c.given += piece;
        c.lack -= piece;
        left -= piece;
      }
      for (Exact& c : exact_) c.need = c.lack;
    }
    switch (rules.rule) {
      case AllocationRule::Priority:
        ByPriority(left, exact_);
        break;
      case AllocationRule::Proportional:
        Proportionally(left, exact_, remainder_, order_);
        break;
      case AllocationRule::Cover:
        for (std::size_t i = 0; i < count; ++i) {
          exact_[i].level = ToMicro(claims[i].stock) + exact_[i].given;
          exact_[i].speed = ToMicro(claims[i].speed);
        }
        ByCover(left, exact_, cover_);
        break;
    }
    for (std::size_t i = 0; i < count; ++i) given[i] = FromMicro(exact_[i].given);
  }

 private:
  std::vector<Exact> exact_;
  std::vector<Wide> remainder_;
  std::vector<std::size_t> order_;
  CoverScratch cover_;
};

}  // namespace

std::vector<double> Allocate(double stock, const std::vector<Claim>& claims,
                             const SplitRules& rules) {
  std::vector<double> given(claims.size(), 0.0);
  Splitter().Split(stock, claims.data(), claims.size(), rules, given.data());
  return given;
}

std::optional<Reserve> ParseReserve(std::string_view text) {
  std::string_view number = env::TrimBlanks(text);
  Reserve reserve;
  if (!number.empty() && number.back() == '%') {
    reserve.percent = true;
    number = env::TrimBlanks(number.substr(0, number.size() - 1));
  }
  const auto value = number.empty() ? std::nullopt : env::DecimalNumberInText(number);
  if (!value || !std::isfinite(*value) || *value < 0 ||
      *value > (reserve.percent ? 100 : kLargest)) {
    return std::nullopt;
  }
  reserve.amount = *value;
  return reserve;
}

std::optional<std::int64_t> ParseMinimum(std::string_view text) {
  const auto value = env::ParseWholeNumber(env::TrimBlanks(text));
  if (!value || *value < 0 || *value > static_cast<std::int64_t>(kLargest)) return std::nullopt;
  return value;
}

std::vector<KeyGroup> GroupGridRows(const std::vector<const memtable::Table*>& grids,
                                    const GridsCover* cover) {
  // Products first, then their sizes and colours: the rows of a product come
  // together in a grid, so the product is looked up once per run of rows,
  // and its keys, a few, in the order the last grid met them.
  struct Variant {
    std::string size;
    std::int32_t colour;
    std::size_t group;
  };
  std::unordered_map<std::string, std::vector<Variant>> products;
  std::vector<KeyGroup> groups;
  for (std::size_t g = 0; g < grids.size(); ++g) {
    const memtable::Table& grid = *grids[g];
    const std::size_t product = grid.FieldIndex("CODIGO");
    const std::size_t size = grid.FieldIndex("TAMANHO");
    const std::size_t colour = grid.FieldIndex("COR");
    const std::size_t stock = grid.FieldIndex("ESTOQUE");
    const std::size_t need = grid.FieldIndex("ENVIAR");
    if (cover != nullptr && cover->at(g).size() != grid.StoredRowCount()) {
      throw std::logic_error("cover figures do not match the grid's rows");
    }
    const std::size_t rows = grid.StoredRowCount();
    std::vector<Variant>* variants = nullptr;
    std::string_view last_product;
    std::size_t next = 0;  // where the product's next row most likely is
    for (std::size_t r = 0; r < rows; ++r) {
      const std::string_view code = catalogue::WithoutTrailingBlanks(grid.TextViewAt(r, product));
      if (variants == nullptr || code != last_product) {
        variants = &products[std::string(code)];
        last_product = code;
        next = 0;
      }
      const std::string_view text = catalogue::WithoutTrailingBlanks(grid.TextViewAt(r, size));
      const std::int32_t number = IntegerOrZero(grid.ValueAt(r, colour));
      const std::size_t known = variants->size();
      std::size_t found = known;
      for (std::size_t i = 0, at = next; i < known; ++i, ++at) {
        if (at >= known) at = 0;
        if ((*variants)[at].colour == number && (*variants)[at].size == text) {
          found = at;
          break;
        }
      }
      if (found == variants->size()) {
        variants->push_back({std::string(text), number, groups.size()});
        groups.emplace_back();
        groups.back().stock = NumberOrZero(grid.ValueAt(r, stock));
        groups.back().places.reserve(grids.size());
      }
      next = found + 1;
      Claim claim{NumberOrZero(grid.ValueAt(r, need))};
      if (cover != nullptr) {
        claim.stock = (*cover)[g][r].stock;
        claim.speed = (*cover)[g][r].speed;
      }
      groups[(*variants)[found].group].places.push_back({g, r, claim});
    }
  }
  return groups;
}

std::vector<std::vector<double>> AllocateGrids(const std::vector<const memtable::Table*>& grids,
                                               const std::vector<std::int32_t>& branches,
                                               const SplitRules& rules, const GridsCover* cover) {
  if (rules.rule == AllocationRule::Cover && cover == nullptr) {
    throw std::logic_error("cover split without the branches' stock and sales");
  }
  std::vector<std::vector<double>> given(grids.size());
  for (std::size_t g = 0; g < grids.size(); ++g) given[g].assign(grids[g]->StoredRowCount(), 0.0);
  Splitter splitter;
  std::vector<Claim> claims;
  std::vector<double> split;
  for (const KeyGroup& group :
       GroupGridRows(grids, rules.rule == AllocationRule::Cover ? cover : nullptr)) {
    claims.clear();
    for (const KeyGroup::Place& p : group.places) {
      claims.push_back(p.claim);
      claims.back().branch = branches.at(p.grid);
    }
    split.resize(claims.size());
    splitter.Split(group.stock, claims.data(), claims.size(), rules, split.data());
    for (std::size_t i = 0; i < split.size(); ++i) {
      given[group.places[i].grid][group.places[i].row] = split[i];
    }
  }
  return given;
}

}  // namespace replenishment
