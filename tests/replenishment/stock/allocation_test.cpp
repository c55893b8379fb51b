// The split of the head store's stock across branches, from plain inputs.
#include "replenishment/stock/allocation.h"

#include <gtest/gtest.h>

#include <random>

#include "platform/memtable/memtable.h"
#include "replenishment/rules/tables.h"

namespace {

using replenishment::Allocate;
using replenishment::AllocationRule;
using replenishment::Claim;

constexpr AllocationRule kProp = AllocationRule::Proportional;
constexpr AllocationRule kPrio = AllocationRule::Priority;

struct Case {
  const char* what;
  AllocationRule rule;
  double stock;
  std::vector<Claim> claims;  // {need, branch}, in the order given
  std::vector<double> given;
};

const Case kCases[] = {
    {"stock covers every need", kProp, 30, {{10, 1}, {3, 2}, {5, 3}}, {10, 3, 5}},
    {"stock exactly the needs", kPrio, 18, {{10, 1}, {3, 2}, {5, 3}}, {10, 3, 5}},
    {"scarce, even shares", kProp, 12, {{10, 1}, {10, 3}}, {6, 6}},
    {"largest remainder takes the unit left", kProp, 7, {{5, 1}, {3, 2}, {2, 3}}, {4, 2, 1}},
    {"equal remainders: larger need first", kProp, 2, {{1, 1}, {3, 2}}, {0, 2}},
    {"equal remainders and needs: lower number first", kProp, 1, {{2, 7}, {2, 3}}, {0, 1}},
    {"two units left over three equal claims", kProp, 2, {{7, 3}, {7, 1}, {7, 2}}, {0, 1, 1}},
    {"no need and negative need take no share", kProp, 4, {{-3, 1}, {6, 2}, {2, 3}, {0, 4}},
     {0, 3, 1, 0}},
    {"priority in the order given", kPrio, 12, {{10, 5}, {10, 1}}, {10, 2}},
    {"priority passes over those without need", kPrio, 5, {{0, 1}, {-2, 2}, {8, 3}, {4, 4}},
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
    EXPECT_EQ(Allocate(c.stock, c.claims, c.rule), c.given) << c.what;
  }
}

// One branch gets what "processar" shows as "Saldo à Enviar": the smaller of
// its need and the stock, never below 0.
TEST(Allocation, OneBranchIsTheSendableQuantity) {
  const double values[] = {-4, -3, 0, 0.0001, 1.75, 2, 2.5, 3, 5, 6};
  for (const double stock : values) {
    for (const double need : values) {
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
  std::uniform_real_distribution<double> amount(-3, 40);
  for (int round = 0; round < 2000; ++round) {
    const bool whole = round % 2 == 0;
    const auto draw = [&] { return whole ? std::floor(amount(random)) : amount(random); };
    std::vector<Claim> claims;
    double needed = 0;
    for (int i = count(random); i > 0; --i) {
      claims.push_back({draw(), i});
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
      EXPECT_LE(total, std::max(stock, 0.0));
      EXPECT_NEAR(total, std::clamp(stock, 0.0, needed), 1e-9);
    }
  }
}

// The grids' rows grouped by product, size and colour across branches.
TEST(Allocation, GridsShareTheStockOfTheSameKey) {
  const auto grid = [](std::vector<std::tuple<std::string, std::string, int, double, double>> rows) {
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
  const auto given =
      replenishment::AllocateGrids({a.get(), b.get()}, {2, 1}, AllocationRule::Proportional);
  EXPECT_EQ(given, (std::vector<std::vector<double>>{{2, 2}, {3, 3}}));
  const auto first =
      replenishment::AllocateGrids({a.get(), b.get()}, {2, 1}, AllocationRule::Priority);
  EXPECT_EQ(first, (std::vector<std::vector<double>>{{4, 2}, {3, 1}}));
}

}  // namespace
