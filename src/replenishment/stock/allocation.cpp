#include "replenishment/stock/allocation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "platform/env/numbers.h"
#include "platform/env/strings.h"
#include "platform/memtable/memtable.h"
#include "replenishment/rules/tables.h"
#include "replenishment/stock/catalogue.h"
#include "replenishment/stock/text_keyed_map.h"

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

// A figure near a half millionth, or large: its decimal text decides.
[[gnu::noinline]] Micro ToMicroByText(double value) {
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

// The decimal value of a figure, in millionths: its shortest decimal text
// rounded half away from zero at the sixth decimal.
inline Micro ToMicro(double value) {
  const double magnitude = std::fabs(value);
  if (!(magnitude <= kLargest)) ThrowTooLarge(value);  // NaN and infinities too
  const double scaled = value * 1e6;
  const double nearest = std::nearbyint(scaled);
  // Below 1e9 the double and its product lie within 0.19 millionth of its
  // decimal text, below 1e6 within 0.0002: a product this close to a whole
  // number rounds to it either way. Only one near a half needs the text.
  const double sure = magnitude < 1e6 ? 0.499 : 0.25;
  if (magnitude < 1e9 && std::fabs(scaled - nearest) < sure) return static_cast<Micro>(nearest);
  return ToMicroByText(value);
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

namespace {

// Texts compared in place, the same bytes at once: codes and sizes are a
// few bytes, and a grid keeps a text that repeats row after row once.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.data() == b.data()) return true;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Numbers the keys of grid rows. Product codes are numbered once per run of
// a product's rows (they come together in a grid, in the same order in
// every branch); a product's keys, a few, are kept in the order the grids
// give them and compared from where its last row's key was; a product of
// many keys is looked up by a hash of its number, colour and size beyond
// the nearest. The texts kept are the grids' own, unchanged meanwhile.
class KeyNumbers {
 public:
  // The key's number, and whether it is new.
  std::pair<std::uint32_t, bool> Of(std::uint32_t product, std::string_view size,
                                    std::int32_t colour) {
    std::vector<Variant>& known = variants_[product];
    std::size_t& next = next_[product];
    const std::size_t n = known.size();
    const std::size_t look = n <= kScanned ? n : kNear;
    for (std::size_t i = 0, at = next; i < look; ++i, ++at) {
      if (at >= n) at = 0;
      if (known[at].colour == colour && SameText(known[at].size, size)) {
        next = at + 1;
        return {known[at].key, false};
      }
    }
    if (n > kScanned) {
      if (const std::uint32_t* at = index_.Find(Text(product, size, colour))) {
        next = *at + 1;
        return {known[*at].key, false};
      }
    }
    const auto key = static_cast<std::uint32_t>(count_++);
    if (n < kScanned) {
      // Where it was met, after the key of the row before: the keys stay in
      // the order the grids give them, so the next row's is the next one.
      const std::size_t at = std::min(next, n);
      known.insert(known.begin() + static_cast<std::ptrdiff_t>(at), {size, colour, key});
      next = at + 1;
    } else {
      known.push_back({size, colour, key});
      next = n + 1;
    }
    // A product of many keys: all of them in the hash from now on.
    if (n == kScanned) {
      for (std::size_t i = 0; i < known.size(); ++i) {
        index_.TryAdd(Text(product, known[i].size, known[i].colour),
                      static_cast<std::uint32_t>(i));
      }
    } else if (n > kScanned) {
      index_.TryAdd(Text(product, size, colour), static_cast<std::uint32_t>(n));
    }
    return {key, true};
  }
  std::uint32_t Product(std::string_view code) {
    const auto next = static_cast<std::uint32_t>(products_.Size());
    if (!products_.TryAdd(code, next)) return *products_.Find(code);
    variants_.emplace_back();
    next_.push_back(0);
    return next;
  }

 private:
  // Up to kScanned keys a product's are all compared; above, the kNear
  // from where the last was, then the hash.
  static constexpr std::size_t kScanned = 32;
  static constexpr std::size_t kNear = 8;
  struct Variant {
    std::string_view size;
    std::int32_t colour = 0;
    std::uint32_t key = 0;
  };

  std::string_view Text(std::uint32_t product, std::string_view size, std::int32_t colour) {
    text_.assign(reinterpret_cast<const char*>(&product), sizeof product);
    text_.append(reinterpret_cast<const char*>(&colour), sizeof colour);
    text_.append(size);
    return text_;
  }

  TextKeyedMap<std::uint32_t> products_;
  std::vector<std::vector<Variant>> variants_;  // per product
  std::vector<std::size_t> next_;               // per product
  TextKeyedMap<std::uint32_t> index_;           // to the place among its product's
  std::size_t count_ = 0;
  std::string text_;
};

}  // namespace

GroupedRows GroupGridRows(const std::vector<const memtable::Table*>& grids,
                          const GridsCover* cover) {
  GroupedRows out;
  KeyNumbers numbers;
  // Each grid read once, its columns by position, into its rows' key
  // numbers and needs.
  std::vector<std::vector<std::uint32_t>> key_of(grids.size());
  std::vector<std::vector<double>> need_of(grids.size());
  std::vector<std::size_t> count;
  for (std::size_t g = 0; g < grids.size(); ++g) {
    const memtable::Table& grid = *grids[g];
    const std::size_t rows = grid.StoredRowCount();
    if (cover != nullptr && cover->at(g).size() != rows) {
      throw std::logic_error("cover figures do not match the grid's rows");
    }
    if (rows > std::numeric_limits<std::uint32_t>::max()) {
      throw std::logic_error("grid too large to split");
    }
    const std::size_t fields[] = {grid.FieldIndex("CODIGO"), grid.FieldIndex("TAMANHO"),
                                  grid.FieldIndex("COR"), grid.FieldIndex("ESTOQUE"),
                                  grid.FieldIndex("ENVIAR")};
    std::vector<std::uint32_t>& keys = key_of[g];
    std::vector<double>& needs = need_of[g];
    keys.resize(rows);
    needs.resize(rows);
    std::string_view last_code;
    std::uint32_t product_number = 0;
    grid.ReadStoredRows(fields, [&](std::size_t r, std::span<const memtable::Table::StoredCell> c) {
      const std::string_view code = catalogue::WithoutTrailingBlanks(c[0].text);
      if (r == 0 || !SameText(code, last_code)) {
        last_code = code;
        product_number = numbers.Product(code);
      }
      const auto [key, is_new] =
          numbers.Of(product_number, catalogue::WithoutTrailingBlanks(c[1].text),
                     static_cast<std::int32_t>(c[2].number));
      keys[r] = key;
      if (is_new) {
        out.stock.push_back(c[3].number);
        count.push_back(0);
      }
      ++count[key];
      needs[r] = c[4].number;
    });
  }
  // Each key's places side by side, in the order met.
  out.start.resize(count.size() + 1);
  out.start[0] = 0;
  for (std::size_t k = 0; k < count.size(); ++k) out.start[k + 1] = out.start[k] + count[k];
  std::vector<std::size_t> at(out.start.begin(), out.start.end() - 1);
  out.places.resize(out.start.back());
  out.claims.resize(out.start.back());
  for (std::size_t g = 0; g < grids.size(); ++g) {
    const std::vector<std::uint32_t>& keys = key_of[g];
    for (std::size_t r = 0; r < keys.size(); ++r) {
      const std::size_t i = at[keys[r]]++;
      out.places[i] = {static_cast<std::uint32_t>(g), static_cast<std::uint32_t>(r)};
      Claim& claim = out.claims[i];
      claim.need = need_of[g][r];
      if (cover != nullptr) {
        claim.stock = (*cover)[g][r].stock;
        claim.speed = (*cover)[g][r].speed;
      }
    }
  }
  return out;
}

std::vector<std::vector<double>> AllocateGrids(const std::vector<const memtable::Table*>& grids,
                                               const std::vector<std::int32_t>& branches,
                                               const SplitRules& rules, const GridsCover* cover) {
  if (rules.rule == AllocationRule::Cover && cover == nullptr) {
    throw std::logic_error("cover split without the branches' stock and sales");
  }
  GroupedRows grouped =
      GroupGridRows(grids, rules.rule == AllocationRule::Cover ? cover : nullptr);
  for (std::size_t i = 0; i < grouped.places.size(); ++i) {
    grouped.claims[i].branch = branches.at(grouped.places[i].grid);
  }
  std::vector<std::vector<double>> given(grids.size());
  for (std::size_t g = 0; g < grids.size(); ++g) given[g].assign(grids[g]->StoredRowCount(), 0.0);
  Splitter splitter;
  std::vector<double> split;
  for (std::size_t k = 0; k < grouped.KeyCount(); ++k) {
    const std::size_t from = grouped.start[k];
    const std::size_t count = grouped.start[k + 1] - from;
    split.resize(count);
    splitter.Split(grouped.stock[k], grouped.claims.data() + from, count, rules, split.data());
    for (std::size_t i = 0; i < count; ++i) {
      const GroupedRows::Place& p = grouped.places[from + i];
      given[p.grid][p.row] = split[i];
    }
  }
  return given;
}

}  // namespace replenishment
