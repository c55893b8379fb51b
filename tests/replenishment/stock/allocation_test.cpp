// The split of the head store's stock across branches, from plain inputs.
#include "replenishment/stock/allocation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <random>

#include "platform/memtable/memtable.h"
#include "replenishment/rules/tables.h"

namespace {

using replenishment::Allocate;
using replenishment::AllocationRule;
using replenishment::Claim;

constexpr AllocationRule kProp = AllocationRule::Proportional;
constexpr AllocationRule kPrio = AllocationRule::Priority;

// The amounts in given stand beside claims by position, not by branch number: for claims {2, 7}
// and {2, 3} with one unit of stock, {0, 1} means that branch 3, listed second, takes it.
struct Case {
  const char* what;
  AllocationRule rule;
  double stock;
  std::vector<Claim> claims;  // {need, branch}, in the order given
  std::vector<double> given;
};

// Stock 7 over needs 5, 3 and 2 makes shares of 3.5, 2.1 and 1.4; the whole parts 3, 2 and 1 leave
// one unit, which goes to the remainder 0.5, hence {4, 2, 1}. Stock 7.5 over two needs of 5 makes
// 3.75 each; after 3 and 3 the 1.5 left goes out as one unit to branch 1 and the last half to
// branch 2.
const Case kCases[] = {
    {"stock covers every need", kProp, 30, {{10, 1}, {3, 2}, {5, 3}}, {10, 3, 5}},
    {"stock exactly the needs", kPrio, 18, {{10, 1}, {3, 2}, {5, 3}}, {10, 3, 5}},
    {"scarce, even shares", kProp, 12, {{10, 1}, {10, 3}}, {6, 6}},
    {"largest remainder takes the unit left", kProp, 7, {{5, 1}, {3, 2}, {2, 3}}, {4, 2, 1}},
    {"equal remainders: larger need first", kProp, 2, {{1, 1}, {3, 2}}, {0, 2}},
    {"equal remainders and needs: lower number first", kProp, 1, {{2, 7}, {2, 3}}, {0, 1}},
    {"two units left over three equal claims", kProp, 2, {{7, 3}, {7, 1}, {7, 2}}, {0, 1, 1}},
    {"no need and negative need take no share",
     kProp,
     4,
     {{-3, 1}, {6, 2}, {2, 3}, {0, 4}},
     {0, 3, 1, 0}},
    {"priority in the order given", kPrio, 12, {{10, 5}, {10, 1}}, {10, 2}},
    {"priority passes over those without need",
     kPrio,
     5,
     {{0, 1}, {-2, 2}, {8, 3}, {4, 4}},
     {0, 0, 5, 0}},
    {"no stock", kProp, 0, {{3, 1}, {4, 2}}, {0, 0}},
    {"negative stock", kPrio, -4, {{3, 1}, {4, 2}}, {0, 0}},
    {"negative stock, proportional", kProp, -4, {{3, 1}, {4, 2}}, {0, 0}},
    // Fractions: whole units by share, then the rest in the same order, at
    // most one unit each, at most what a claim lacks.
    {"fractional stock: the half unit goes on", kProp, 7.5, {{5, 1}, {5, 2}}, {4, 3.5}},
    {"fractional needs", kProp, 3, {{2.5, 1}, {1.5, 2}}, {2, 1}},
    {"needs below one unit share the unit", kProp, 1, {{0.6, 1}, {0.6, 2}}, {0.6, 0.4}},
    {"fractional priority", kPrio, 2.25, {{1.5, 1}, {1.5, 2}}, {1.5, 0.75}},
};

TEST(Allocation, Table) {
  for (const Case& c : kCases) {
    // The vectors are compared exactly, length included: a claim without need must still have its
    // 0, and a result a rounding error away from the decimal written in the table fails.
    EXPECT_EQ(Allocate(c.stock, c.claims, c.rule), c.given) << c.what;
  }
}

// Remainders that are equal as decimals are equal: binary fractions of the
// shares would give the unit to the wrong branch.
TEST(Allocation, ExactTiesOnTheDecimalValues) {
  // In the case of decimal shares, 2.1 over needs that add up to 4.2 gives 0.35, 0.35 and 1.4.
  // Only the third has a whole unit; of the 1.1 left, one more unit goes to its remainder 0.4, and
  // the last 0.1 to the lower number of the two that tie. The last three cases pin quantities to
  // six decimals: a need of 2.0000005 counts as 2.000001 and leaves 2.999999 of 5.
  const Case cases[] = {
      {"remainders all 1/3: the larger need", kProp, 2, {{1, 1}, {1, 2}, {4, 3}}, {0, 0, 2}},
      {"remainders 1/5, 2/5, 2/5: the larger need", kProp, 2, {{2, 1}, {4, 2}, {14, 3}}, {0, 0, 2}},
      {"remainders 1/3 and needs equal: the lower number",
       kProp,
       1,
       {{1.1, 3}, {1.1, 1}, {1.1, 2}},
       {0, 1, 0}},
      {"decimal shares 0.35, 0.35, 1.4", kProp, 2.1, {{0.7, 1}, {0.7, 2}, {2.8, 3}}, {0.1, 0, 2}},
      {"tenths that binary fractions cannot hold",
       kProp,
       0.3,
       {{0.1, 1}, {0.2, 2}, {0.3, 3}},
       {0, 0, 0.3}},
      {"a sum of doubles read at its decimal value", kProp, 0.1 + 0.2, {{0.3, 1}}, {0.3}},
      {"half a millionth rounds away from zero", kPrio, 1.0000005, {{2, 1}}, {1.000001}},
      {"below half a millionth rounds down", kPrio, 1.00000049, {{2, 1}}, {1}},
      {"a need at half a millionth", kPrio, 5, {{2.0000005, 1}, {9, 2}}, {2.000001, 2.999999}},
  };
  for (const Case& c : cases) EXPECT_EQ(Allocate(c.stock, c.claims, c.rule), c.given) << c.what;
}

// As Case, but with the whole set of rules: the way of splitting, the reserve as an amount and
// whether it is a percentage, then the minimum per branch. A reserve written {} holds nothing
// back.
struct RulesCase {
  const char* what;
  replenishment::SplitRules rules;
  double stock;
  std::vector<Claim> claims;
  std::vector<double> given;
};

// The reserve stays in the store and the minimum goes first, with scarce
// stock.
TEST(Allocation, ReserveAndMinimum) {
  using replenishment::Reserve;
  // Only a percentage is rounded down to whole units: 25 % of 10 keeps 2, while a reserve of 0.5
  // units keeps exactly 0.5. Where the minimum is 2 and the stock 9, needs 1, 10 and 6 first get
  // 1, 2 and 2; the 4 left are shared over the 8 and 4 still lacking, as 2.67 and 1.33, so the
  // spare unit goes to the second: {1, 5, 3}.
  const RulesCase cases[] = {
      {"reserve in units", {kProp, {3, false}, 0}, 10, {{5, 1}, {5, 2}}, {4, 3}},
      {"reserve 25 % of 10, rounded down to 2",
       {kProp, {25, true}, 0},
       10,
       {{5, 1}, {5, 2}},
       {4, 4}},
      {"reserve 10 % of 9.5 rounds down to nothing",
       {kProp, {10, true}, 0},
       9.5,
       {{5, 1}, {5, 2}},
       {5, 4.5}},
      {"reserve 100 %", {kProp, {100, true}, 0}, 10, {{5, 1}, {5, 2}}, {0, 0}},
      {"reserve above the stock", {kPrio, {12, false}, 0}, 10, {{5, 1}}, {0}},
      {"what is left covers every need", {kProp, {2, false}, 0}, 10, {{3, 1}, {4, 2}}, {3, 4}},
      {"fractional reserve", {kPrio, {0.5, false}, 0}, 3, {{5, 1}}, {2.5}},
      {"minimum in the order given while it lasts",
       {kProp, {}, 2},
       5,
       {{10, 3}, {10, 1}, {10, 2}},
       {2, 2, 1}},
      {"minimum, then the rest by share of what is still needed",
       {kProp, {}, 2},
       9,
       {{1, 1}, {10, 2}, {6, 3}},
       {1, 5, 3}},
      {"minimum, then priority", {kPrio, {}, 1}, 4, {{3, 1}, {3, 2}, {0, 3}, {3, 4}}, {2, 1, 0, 1}},
      {"reserve 50 % of 9 keeps 4, then the minimum",
       {kPrio, {50, true}, 2},
       9,
       {{1, 1}, {6, 2}, {6, 3}},
       {1, 2, 2}},
      {"no stock: the minimum gives nothing", {kProp, {}, 3}, 0, {{3, 1}}, {0}},
  };
  for (const RulesCase& c : cases) {
    EXPECT_EQ(Allocate(c.stock, c.claims, c.rules), c.given) << c.what;
  }
}

// Each next unit to the fewest days of sales in hand.
TEST(Allocation, CoverMakesTheDaysInHandEqual) {
  // Days in hand are own stock plus what was given, divided by the sales per day. With 2.5 units
  // for branches holding 0 and 0.5 and selling 1 a day, the first unit goes to branch 1, the next
  // to branch 2 (0.5 days against 1), and the last half to branch 1 (1 against 1.5). For 1e6 units
  // at speeds 1 and 3 the common level is 1e6 / 4 = 250000 days.
  constexpr AllocationRule kCover = AllocationRule::Cover;
  // {need, branch, own stock, sales per day}
  const RulesCase cases[] = {
      {"the emptier branch first, then the tie to the one given first",
       {kCover, {}, 0},
       6,
       {{10, 1, 0, 1}, {10, 2, 4, 1}},
       {5, 1}},
      {"no sales take nothing", {kCover, {}, 0}, 3, {{5, 1, 0, 0}, {5, 2, 9, 2}}, {0, 3}},
      {"never past the need", {kCover, {}, 0}, 5, {{2, 1, 0, 1}, {9, 2, 10, 1}}, {2, 3}},
      {"the faster seller runs out sooner",
       {kCover, {}, 0},
       3,
       {{10, 1, 0, 2}, {10, 2, 0, 1}},
       {2, 1}},
      {"equal days: the larger need", {kCover, {}, 0}, 1, {{3, 1, 0, 1}, {5, 2, 0, 1}}, {0, 1}},
      {"fractions: the last piece is what is left",
       {kCover, {}, 0},
       2.5,
       {{10, 1, 0, 1}, {10, 2, 0.5, 1}},
       {1.5, 1}},
      {"speeds in tenths compared exactly",
       {kCover, {}, 0},
       4,
       {{10, 1, 0, 0.3}, {10, 2, 0, 0.1}},
       {3, 1}},
      {"a negative stock is fewer days", {kCover, {}, 0}, 3, {{9, 1, -2, 1}, {9, 2, 0, 1}}, {3, 0}},
      {"the minimum counts as given", {kCover, {}, 1}, 4, {{4, 1, 0, 1}, {4, 2, 3, 1}}, {3, 1}},
      {"a large stock filled to one level",
       {kCover, {}, 0},
       1e6,
       {{1e6, 1, 0, 1}, {1e6, 2, 0, 3}},
       {250000, 750000}},
      {"a large stock, one need met on the way",
       {kCover, {}, 0},
       500000,
       {{100, 1, 0, 1}, {1e6, 2, 50, 2}, {1e6, 3, 7, 0}},
       {100, 499900, 0}},
  };
  for (const RulesCase& c : cases) {
    EXPECT_EQ(Allocate(c.stock, c.claims, c.rules), c.given) << c.what;
  }
}

// The filling to a level gives what the unit-by-unit rule gives, on random
// whole needs and stocks and speeds in tenths, small and large stocks.
TEST(Allocation, CoverEqualsUnitByUnit) {
  // The fixed seed repeats the same draws on each run with the same standard library, so the round
  // number in a failure leads back to its case. Another library may turn the same seed into other
  // numbers, since the distributions' algorithm is left to it.
  std::mt19937 random(20270101);
  std::uniform_int_distribution<int> count(1, 7), need(0, 400), own(-5, 300), tenths(0, 40),
      minimum(0, 3);
  for (int round = 0; round < 1500; ++round) {
    std::vector<Claim> claims;
    // These run parallel to claims and hold whole numbers only, so that the reference has no
    // rounding of its own: what each claim still lacks in units, its stock in hand in tenths of a
    // unit, and its sales in tenths per day.
    std::vector<std::int64_t> lack, level, speed;
    std::int64_t needed = 0;
    // Branch numbers fall from the first claim to the last, so a full tie settled by the lower
    // number instead of by the order given would show up as a difference.
    for (int i = count(random); i > 0; --i) {
      // In each fifth round no branch sells anything; scarce stock then goes out through the
      // minimum alone and the rest stays in the store.
      const int n = need(random), s = own(random), v = round % 5 == 0 ? 0 : tenths(random);
      claims.push_back({double(n), i, double(s), v / 10.0});
      lack.push_back(n);
      level.push_back(s * 10);  // tenths, as the speeds
      speed.push_back(v);
      needed += n;
    }
    // Drawing up to five units past the sum of the needs lets rounds fall on both sides of the
    // test below, scarce stock and stock that covers everything.
    const std::int64_t stock = std::uniform_int_distribution<std::int64_t>(0, needed + 5)(random);
    const int least = minimum(random);
    std::vector<double> expected(claims.size(), 0);
    std::int64_t left = stock;
    // Enough stock meets each need in full, even that of a branch without sales; the minimum and
    // the days in hand matter only when stock is scarce.
    if (needed <= stock) {
      for (std::size_t i = 0; i < claims.size(); ++i) expected[i] = double(lack[i]);
    } else {
      for (std::size_t i = 0; i < claims.size(); ++i) {
        // The minimum is cut to what the claim lacks and to what is left: a minimum of 3 with 2
        // lacking and 1 left gives 1. Neither count can therefore fall below 0.
        const std::int64_t piece = std::min<std::int64_t>({least, lack[i], left});
        expected[i] += double(piece);
        lack[i] -= piece;
        level[i] += piece * 10;
        left -= piece;
      }
      // Equal days are settled by the need left after the minimum, frozen here. Reading lack
      // instead would change the order of tied claims as units are handed out.
      const std::vector<std::int64_t> tie = lack;
      for (; left > 0; --left) {
        std::size_t best = claims.size();
        for (std::size_t i = 0; i < claims.size(); ++i) {
          if (speed[i] <= 0 || lack[i] <= 0) continue;
          if (best == claims.size()) {
            best = i;
            continue;
          }
          // Compares level / speed of both claims by cross-multiplying, which is exact and keeps
          // the direction because claims with speed 0 were skipped above. Levels 30 and 20 at
          // speeds 3 and 1 are 10 and 20 days: 30 * 1 is less than 20 * 3. On a full tie the
          // earlier claim stays.
          const std::int64_t a = level[i] * speed[best], b = level[best] * speed[i];
          if (a < b || (a == b && tie[i] > tie[best])) best = i;
        }
        // No branch that sells lacks anything more, so the units left stay in the store.
        if (best == claims.size()) break;
        expected[best] += 1;
        --lack[best];
        level[best] += 10;
      }
    }
    const auto given = Allocate(double(stock), claims, {AllocationRule::Cover, {}, least});
    ASSERT_EQ(given, expected) << "round " << round;
  }
}

TEST(Allocation, ReserveAndMinimumAsTyped) {
  using replenishment::ParseMinimum;
  using replenishment::ParseReserve;
  // An empty optional stands for text that is refused, which differs from a reserve of 0: "0" is
  // read, "" is not. The comma is the decimal sign, blanks are allowed around the number and
  // before the percent sign, and a percentage may reach 100 but not pass it.
  const std::pair<const char*, std::optional<replenishment::Reserve>> reserves[] = {
      {"5", replenishment::Reserve{5, false}},
      {" 2,5 ", replenishment::Reserve{2.5, false}},
      {"10%", replenishment::Reserve{10, true}},
      {"12,5 %", replenishment::Reserve{12.5, true}},
      {"100%", replenishment::Reserve{100, true}},
      {"0", replenishment::Reserve{0, false}},
      {"-1", std::nullopt},
      {"100,5%", std::nullopt},
      {"-3%", std::nullopt},
      {"x", std::nullopt},
      {"%", std::nullopt},
      {"", std::nullopt},
      {"5%%", std::nullopt},
      {"nan", std::nullopt},
      {"1e13", std::nullopt},
  };
  for (const auto& [text, reserve] : reserves) {
    const auto read = ParseReserve(text);
    // Must hold before the members are compared: the block below reads through reserve too, which
    // is only allowed when it has a value.
    ASSERT_EQ(read.has_value(), reserve.has_value()) << text;
    if (read) {
      EXPECT_EQ(read->amount, reserve->amount) << text;
      EXPECT_EQ(read->percent, reserve->percent) << text;
    }
  }
  // Only whole numbers from 0 up are read; "1.0" is refused although its value is whole.
  const std::pair<const char*, std::optional<std::int64_t>> minimums[] = {
      {"0", 0},
      {"3", 3},
      {" 12 ", 12},
      {"-1", std::nullopt},
      {"1,5", std::nullopt},
      {"1.0", std::nullopt},
      {"dois", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, minimum] : minimums) EXPECT_EQ(ParseMinimum(text), minimum) << text;
}

// One branch gets what "processar" shows as "Saldo à Enviar": the smaller of
// its need and the stock, never below 0.
TEST(Allocation, OneBranchIsTheSendableQuantity) {
  const double values[] = {-4, -3, 0, 0.0001, 1.75, 2, 2.5, 3, 5, 6};
  for (const double stock : values) {
    for (const double need : values) {
      // For stock 1.75 and need 2.5 this gives 1.75; for stock -3 and need -4 the stock counts as
      // enough, and the negative need becomes 0.
      const double possiv = stock >= need ? (need > 0 ? need : 0) : (stock > 0 ? stock : 0);
      for (const AllocationRule rule : {kProp, kPrio}) {
        EXPECT_EQ(Allocate(stock, {{need, 4}}, rule), std::vector<double>{possiv})
            << "stock " << stock << " need " << need;
      }
    }
  }
}

// On random needs and stocks, whole and fractional: nobody above its need,
// never more than the stock, and nothing a branch needs left in the store.
TEST(Allocation, NeverAboveNeedOrStockAndNothingKeptBack) {
  std::mt19937 random(20240301);
  std::uniform_int_distribution<int> count(1, 6);
  std::uniform_int_distribution<int> thousandths(-3000, 40000);
  for (int round = 0; round < 2000; ++round) {
    // Whole units, or quantities as the store keeps them (three decimals).
    const bool whole = round % 2 == 0;
    // Needs and stock of a round come from the same draw, so a whole round has no fraction
    // anywhere. Rounding is downwards, also below zero: -2500 thousandths become -3.
    const auto draw = [&] {
      const int t = thousandths(random);
      return whole ? std::floor(t / 1000.0) : t / 1000.0;
    };
    std::vector<Claim> claims;
    double needed = 0;
    for (int i = count(random); i > 0; --i) {
      claims.push_back({draw(), i});
      // Negative needs count as 0, so they do not lower the total; it also keeps needed at 0 or
      // more, which std::clamp below requires of its upper bound.
      needed += std::max(claims.back().need, 0.0);
    }
    const double stock = draw();
    for (const AllocationRule rule : {kProp, kPrio}) {
      const auto given = Allocate(stock, claims, rule);
      double total = 0;
      for (std::size_t i = 0; i < given.size(); ++i) {
        EXPECT_GE(given[i], 0);
        EXPECT_LE(given[i], std::max(claims[i].need, 0.0));
        if (whole) {
          EXPECT_EQ(given[i], std::floor(given[i]));
        }
        total += given[i];
      }
      EXPECT_LE(total, std::max(stock, 0.0) + 1e-9);
      // The total must be the smaller of stock and needs, with negative stock as 0: stock 12
      // against needs of 8 gives 8. The tolerance is for adding up thousandths in binary; single
      // amounts are compared with their needs exactly.
      EXPECT_NEAR(total, std::clamp(stock, 0.0, needed), 1e-9);
    }
  }
}

// The grids' rows grouped by product, size and colour across branches.
TEST(Allocation, GridsShareTheStockOfTheSameKey) {
  const auto grid =
      [](std::vector<std::tuple<std::string, std::string, int, double, double>> rows) {
        auto t = std::make_unique<memtable::Table>("cds3", replenishment::GridFields());
        t->CreateDataSet();
        for (const auto& [product, size, colour, need, stock] : rows) {
          t->Append();
          t->Set("CODIGO", product);
          t->Set("TAMANHO", size);
          t->Set("COR", colour);
          t->Set("ENVIAR", need);
          t->Set("ESTOQUE", stock);
          t->Post();
        }
        return t;
      };
  // P1 M 3 in both (stock 5); P1 M 5 and p1 M 3 only in one each: letter
  // case counts as the store compares.
  const auto a = grid({{"P1", "M", 3, 4, 5}, {"P1", "M", 5, 9, 2}});
  const auto b = grid({{"p1", "M", 3, 3, 8}, {"P1", "M", 3, 6, 5}});
  // The branch numbers pair with the grids by position, so a is branch 2 and b is branch 1; the
  // result has one list per grid, in row order.
  const auto given =
      replenishment::AllocateGrids({a.get(), b.get()}, {2, 1}, AllocationRule::Proportional);
  // P1 M 3 shares 5 over needs 4 and 6, giving 2 and 3. The other two rows stand alone: 9 needed
  // with stock 2 gets 2, and 3 needed with stock 8 gets 3.
  EXPECT_EQ(given, (std::vector<std::vector<double>>{{2, 2}, {3, 3}}));
  const auto first =
      replenishment::AllocateGrids({a.get(), b.get()}, {2, 1}, AllocationRule::Priority);
  // Priority follows the order of the grids, not the branch numbers: a takes its 4 of the 5 first
  // and b gets the 1 left.
  EXPECT_EQ(first, (std::vector<std::vector<double>>{{4, 2}, {3, 1}}));
}

// Grouping against a plain map of (code, size, colour): the keys in the
// order first met, each key's rows grid by grid in row order, whether a
// product has few keys or many (above a hundred), the rows in the server's
// order, shuffled or repeated, and an empty colour counted as 0.
TEST(Allocation, GroupingIsThatOfAPlainMap) {
  std::mt19937 random(31);
  const std::vector<std::string> codes = {"P1", "p1", "Q22", "R", "ZZZ9"};
  // The number of grids goes by round % 5 and the row order by round % 3, so any 15 rounds in a
  // row meet each pairing of the two.
  for (int round = 0; round < 40; ++round) {
    std::vector<std::unique_ptr<memtable::Table>> tables;
    std::vector<const memtable::Table*> grids;
    for (int g = 0, count = 1 + round % 5; g < count; ++g) {
      struct Row {
        std::string code, size;
        int colour;  // -1: left empty
      };
      std::vector<Row> rows;
      for (const std::string& code : codes) {
        // "R" has 150 keys; the others a few.
        const int sizes = code == "R" ? 75 : 1 + static_cast<int>(random() % 6);
        for (int z = 0; z < sizes; ++z) {
          // Colour -1 is left unset and reads back as 0, so both passes of this loop make rows of
          // one key, which can thus have several rows within a grid.
          for (int c = -1; c < 1; ++c) {
            if (random() % 4 == 0) continue;
            rows.push_back({code, std::to_string(34 + z), c});
            if (random() % 20 == 0) rows.push_back(rows.back());
          }
        }
      }
      if (round % 3 == 1) std::shuffle(rows.begin(), rows.end(), random);
      if (round % 3 == 2) std::reverse(rows.begin(), rows.end());
      auto t = std::make_unique<memtable::Table>("cds3", replenishment::GridFields());
      t->CreateDataSet();
      for (const Row& r : rows) {
        t->Append();
        t->Set("CODIGO", r.code);
        t->Set("TAMANHO", r.size);
        if (r.colour >= 0) t->Set("COR", r.colour);
        t->Set("ENVIAR", static_cast<double>(random() % 9));
        // Rows of the same key draw their stock separately, so the comparison of stock below also
        // proves that the first row met decides it.
        t->Set("ESTOQUE", static_cast<double>(random() % 9));
        t->Post();
      }
      // The raw pointer is taken before the move, which leaves t empty; tables keeps the grids
      // alive for the rest of the round.
      grids.push_back(t.get());
      tables.push_back(std::move(t));
    }
    std::map<std::tuple<std::string, std::string, int>, std::size_t> number;
    std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> places;
    std::vector<double> stock;
    for (std::uint32_t g = 0; g < grids.size(); ++g) {
      const memtable::Table& t = *grids[g];
      for (std::uint32_t r = 0; r < t.StoredRowCount(); ++r) {
        const auto key = std::make_tuple(replenishment::TextAt(t, r, "CODIGO"),
                                         replenishment::TextAt(t, r, "TAMANHO"),
                                         replenishment::IntegerOrZero(t.ValueAt(r, t.FieldIndex("COR"))));
        // A new key gets the next free number; for a known one emplace changes nothing and at
        // points to the number it already has. The map's own sorting therefore never affects the
        // order of places.
        const auto [at, added] = number.emplace(key, places.size());
        if (added) {
          places.emplace_back();
          stock.push_back(replenishment::NumberOrZero(t.ValueAt(r, t.FieldIndex("ESTOQUE"))));
        }
        places[at->second].push_back({g, r});
      }
    }
    const replenishment::GroupedRows grouped = replenishment::GroupGridRows(grids);
    ASSERT_EQ(grouped.KeyCount(), places.size()) << "round " << round;
    EXPECT_EQ(grouped.stock, stock) << "round " << round;
    for (std::size_t k = 0; k < places.size(); ++k) {
      std::vector<std::pair<std::uint32_t, std::uint32_t>> got;
      // The rows of key k lie from start[k] up to, not including, start[k + 1], so start has one
      // entry more than there are keys. The same index i serves places and claims.
      for (std::size_t i = grouped.start[k]; i < grouped.start[k + 1]; ++i) {
        got.push_back({grouped.places[i].grid, grouped.places[i].row});
        const memtable::Table& t = *grids[grouped.places[i].grid];
        EXPECT_EQ(grouped.claims[i].need,
                  replenishment::NumberOrZero(
                      t.ValueAt(grouped.places[i].row, t.FieldIndex("ENVIAR"))));
      }
      ASSERT_EQ(got, places[k]) << "round " << round << " key " << k;
    }
  }
}

}  // namespace
