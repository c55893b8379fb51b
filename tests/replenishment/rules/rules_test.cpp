// The run's rules on their own, case by case.
#include "replenishment/rules/rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "replenishment/rules/branch_figures.h"
#include "replenishment/run/computation.h"
#include "replenishment/run/local_address.h"

namespace {

namespace rules = replenishment::rules;
using std::chrono::day;
using std::chrono::month;
using std::chrono::year;

// Checks the rules of a run by calling them directly with plain values: which choices may run, how
// a branch's address is formed, a row's quantities, a cell's look, and the speed and cover
// figures. The larger tests walk a table of inputs and expected results, and SCOPED_TRACE puts the
// current case into a failure's message. No state passes between tests, so they may run in any
// order. Dates are built here without being validated, which lets a day such as 29 February 2023
// reach the rules.
constexpr env::Date Day(int y, unsigned m, unsigned d) { return {year{y}, month{m}, day{d}}; }

// The baseline that passes the checks. Each case changes only what it is about, so a refusal can
// be put down to that change. Shipments are left not deducted, and the cases where a bad sale type
// is ignored depend on that.
replenishment::ProcessChoices Valid() {
  replenishment::ProcessChoices c;
  c.branch_number = 3;
  c.branch_name_shown = "Filial 3";
  c.start = Day(2024, 3, 1);
  c.end = Day(2024, 3, 31);
  return c;
}

TEST(Rules, ChoicesAreCheckedInTheScreensOrder) {
  struct Case {
    const char* what;
    // A plain function pointer: the lambdas in the table convert to it only because they capture
    // nothing.
    void (*change)(replenishment::ProcessChoices&);
    const char* refusal;  // empty: may run
    // Empty in all rows of this table, even where a code was typed. A code that is read into a
    // number is covered by the second table.
    std::optional<std::int32_t> sale_type;
  };
  using C = replenishment::ProcessChoices;
  const Case cases[] = {
      {"valid", [](C&) {}, "", {}},
      {"no name shown", [](C& c) { c.branch_name_shown.clear(); }, rules::kNoBranch, {}},
      {"no number", [](C& c) { c.branch_number.reset(); }, rules::kNoBranch, {}},
      {"branch before period",
       [](C& c) {
         // Number and period are both wrong here, so the expected refusal proves that the branch
         // is checked first.
         c.branch_number.reset();
         c.end = Day(2000, 1, 1);
       },
       rules::kNoBranch,
       {}},
      {"one-day period", [](C& c) { c.end = c.start; }, "", {}},
      {"ends before it starts", [](C& c) { c.end = Day(2024, 2, 29); }, rules::kBadPeriod, {}},
      {"not a date", [](C& c) { c.start = Day(2023, 2, 29); }, rules::kBadPeriod, {}},
      {"before the pickers", [](C& c) { c.start = Day(1752, 9, 13); }, rules::kBadPeriod, {}},
      {"first picker day", [](C& c) { c.start = Day(1752, 9, 14); }, "", {}},
      {"last picker day", [](C& c) { c.end = Day(9999, 12, 31); }, "", {}},
      {"type ignored without deducting", [](C& c) { c.sale_type_code = "x"; }, "", {}},
      {"period before type",
       [](C& c) {
         // The sale type is wrong as well and deducting makes it count, yet the period's refusal
         // is the one expected.
         c.end = Day(2000, 1, 1);
         c.deduct_shipped = true;
         c.sale_type_code = "x";
       },
       rules::kBadPeriod,
       {}},
      {"cover 1 day", [](C& c) { c.cover_days = 1; }, "", {}},
      {"cover 365 days", [](C& c) { c.cover_days = 365; }, "", {}},
      {"cover 0 days", [](C& c) { c.cover_days = 0; }, replenishment::kBadCoverDays, {}},
      {"cover 366 days", [](C& c) { c.cover_days = 366; }, replenishment::kBadCoverDays, {}},
      {"cover deducting",
       [](C& c) {
         // 30 lies within the accepted 1 to 365, so the refusal can only come from combining a
         // cover with deducted shipments.
         c.cover_days = 30;
         c.deduct_shipped = true;
       },
       rules::kCoverDeducts,
       {}},
      {"period before cover",
       [](C& c) {
         // Two faults again: 0 days of cover is refused on its own, but the period is reported
         // before it.
         c.cover_days = 0;
         c.end = Day(2000, 1, 1);
       },
       rules::kBadPeriod,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case, so that one case's change does not leak into the next.
    replenishment::ProcessChoices choices = Valid();
    c.change(choices);
    const rules::ChoiceCheck check = rules::CheckChoices(choices);
    EXPECT_EQ(check.refusal, c.refusal);
    EXPECT_EQ(check.sale_type, c.sale_type);
  }
  // Shipments deducted: the sale-type code typed and whether a name shows.
  struct TypeCase {
    const char* code;
    bool named;
    const char* refusal;
    std::optional<std::int32_t> sale_type;
  };
  // A code passes only if the whole text is a number that fits 32 bits and a name shows for it; an
  // empty code passes with no type. 4294967298 is 2^32 + 2, so cutting it to 32 bits would give 2,
  // the very type the first row accepts.
  const TypeCase types[] = {
      {"2", true, "", 2},
      {"", false, "", {}},
      {"9", false, rules::kBadSaleType, {}},
      {"2a", true, rules::kBadSaleType, {}},          // not a number though named
      {"4294967298", true, rules::kBadSaleType, {}},  // beyond 32 bits
  };
  for (const TypeCase& t : types) {
    SCOPED_TRACE(t.code);
    replenishment::ProcessChoices choices = Valid();
    choices.deduct_shipped = true;
    choices.sale_type_code = t.code;
    choices.sale_type_named = t.named;
    const rules::ChoiceCheck check = rules::CheckChoices(choices);
    EXPECT_EQ(check.refusal, t.refusal);
    EXPECT_EQ(check.sale_type, t.sale_type);
  }
}

TEST(Rules, BranchAddressFromTheOverrideFileOrTheList) {
  using replenishment::LocalAddress;
  constexpr const char* kFile = "/dados/filial.fdb";
  // The branch list's host and port, no override file.
  struct Accepted {
    const char *ip, *port, *address;
  };
  // An empty port becomes 3050, an IPv6 address keeps its brackets, and 1 and 65535 are the ends
  // of the accepted port range.
  const Accepted accepted[] = {
      {"10.0.0.5", "3051", "10.0.0.5/3051"},
      {"filial-3.loja_sp.local", "", "filial-3.loja_sp.local/3050"},
      {"[::1]", "65535", "[::1]/65535"},
      {"10.0.0.5", "1", "10.0.0.5/1"},
  };
  for (const Accepted& c : accepted) {
    SCOPED_TRACE(c.ip);
    const rules::BranchAddress a = rules::AddressOf({}, c.ip, c.port, kFile);
    EXPECT_EQ(a.connection_text, std::string(c.address) + ":" + kFile);
    EXPECT_EQ(a.refusal, "");
  }
  // Just outside the accepted ports lie 0 and 65536. The port is not trimmed, so " 3050" is
  // refused, and a host may not carry a port or a slash of its own.
  const std::pair<const char*, const char*> refused[] = {
      {"", "3050"},          {"[]", ""},         {"[::1", ""},      {"10.0.0.5:1/x", ""},
      {"host name", ""},     {"são-paulo", ""},  {"10.0.0.5", "0"}, {"10.0.0.5", "65536"},
      {"10.0.0.5", " 3050"}, {"10.0.0.5", "-1"},
  };
  for (const auto& [ip, port] : refused) {
    SCOPED_TRACE(std::string(ip) + " " + port);
    // A refusal leaves the connection text empty and quotes host and port as they were given, the
    // leading blank included.
    const rules::BranchAddress a = rules::AddressOf({}, ip, port, kFile);
    EXPECT_EQ(a.connection_text, "");
    EXPECT_EQ(a.refusal, std::string("Endereço da filial inválido no cadastro: \"") + ip +
                             "\", porta \"" + port + "\".");
  }
  // The file's line is taken as it stands, the list's address ignored.
  const rules::BranchAddress from_file =
      rules::AddressOf({true, "127.0.0.1/3055", ""}, "not valid!", "x", kFile);
  // "not valid!" and "x" would be refused if they were looked at, so an accepted result shows that
  // the list's address was not checked.
  EXPECT_EQ(from_file.connection_text, std::string("127.0.0.1/3055:") + kFile);
  EXPECT_EQ(from_file.refusal, "");
  const rules::BranchAddress empty_file = rules::AddressOf(
      {true, "", "O arquivo reposicao_ip_local.cfg está vazio."}, "10.0.0.5", "", kFile);
  EXPECT_EQ(empty_file.connection_text, "");
  EXPECT_EQ(empty_file.refusal, "O arquivo reposicao_ip_local.cfg está vazio.");
}

TEST(Rules, QuantitiesOfARow) {
  struct Case {
    double sold, returned, shipped, stock;
    double need, sendable, shortfall;
  };
  // Need is sold − returned − shipped and may go below 0. Sendable is the smaller of need and
  // stock, but at least 0, and the shortfall is what remains of a positive need. In the last row
  // 1.5 − 0.25 gives 1.25, a stock of 1 can be sent and 0.25 is lacking.
  const Case cases[] = {
      {10, 2, 3, 100, 5, 5, 0},   // enough stock: the whole need
      {10, 0, 0, 4, 10, 4, 6},    // short: the stock, the rest lacking
      {10, 0, 0, 10, 10, 10, 0},  // stock equal to the need
      {10, 0, 0, -3, 10, 0, 10},  // negative stock: nothing to send
      {2, 5, 0, 100, -3, 0, 0},   // more came back than was sold
      {2, 0, 5, -1, -3, 0, 0},    // both below 0
      {0, 0, 0, 0, 0, 0, 0},     {1.5, 0.25, 0, 1, 1.25, 1, 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.sold << " " << c.returned << " " << c.shipped << " " << c.stock);
    const double need = rules::Need(c.sold, c.returned, c.shipped);
    EXPECT_DOUBLE_EQ(need, c.need);
    // The need just computed is passed on, not the expected one, so the three rules are tested as
    // a chain.
    const double sendable = rules::Sendable(need, c.stock);
    EXPECT_DOUBLE_EQ(sendable, c.sendable);
    // The comparison above treats -0.0 and 0.0 as equal, so the sign needs a check of its own.
    EXPECT_FALSE(std::signbit(sendable));  // never "-0"
    EXPECT_DOUBLE_EQ(rules::Shortfall(need, sendable), c.shortfall);
  }
}

TEST(Rules, LookOfAGridCell) {
  struct Case {
    const char* field;
    double enviar, estoque;
    unsigned text;
    bool bold, short_stock;
    std::optional<unsigned> background;
  };
  // Only a positive ENVIAR can be marked short: -2 against a stock of -5 keeps the nothing-to-send
  // look. Amounts are compared at three decimals, so 0.0006 counts as 0.001 and is above a stock
  // of 0. POSSIV has its own background whatever the stock.
  const Case cases[] = {
      {"ENVIAR", 10, 9.9996, rules::kBlack, true, false, {}},  // equal at three decimals
      {"ENVIAR", 10, 9.999, rules::kBlack, true, true, rules::kShortStockColour},
      {"ENVIAR", 10, -1, rules::kBlack, true, true, rules::kShortStockColour},
      {"ENVIAR", 0, 0, rules::kNothingToSendColour, false, false, {}},
      {"ENVIAR", -2, -5, rules::kNothingToSendColour, false, false, {}},
      {"ENVIAR", 0.0006, 0, rules::kBlack, true, true, rules::kShortStockColour},
      {"POSSIV", 10, 0, rules::kBlack, true, false, rules::kPossibleColour},
      {"ESTOQUE", 10, 0, rules::kBlack, false, false, {}},
      {"CODIGO", -1, 0, rules::kBlack, false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.field << " " << c.enviar << " " << c.estoque);
    const rules::CellLook look = rules::LookOf(c.field, c.enviar, c.estoque);
    EXPECT_EQ(look.text, c.text);
    EXPECT_EQ(look.bold, c.bold);
    EXPECT_EQ(look.short_stock, c.short_stock);
    EXPECT_EQ(look.background, c.background);
    // NeedLook must agree with LookOf on the text and background of an ENVIAR cell. The
    // string_view makes this compare characters, not pointers.
    if (std::string_view(c.field) == "ENVIAR") {
      const rules::CellLook need = rules::NeedLook(c.enviar, c.estoque);
      EXPECT_EQ(need.text, look.text);
      EXPECT_EQ(need.background, look.background);
    }
  }
}

}  // namespace

namespace figures_cases {

using replenishment::CoverNeed;
using replenishment::FiguresOf;

TEST(BranchFigures, SpeedCoverAndTheNeedOfACover) {
  struct Case {
    const char* what;
    double sold, returned;
    // Empty means the stock is not known, which differs from 0: the cover is then empty too, and
    // its text is blank.
    std::optional<double> stock;
    int period_days, cover_days;
    double speed;
    std::optional<double> cover;
    double need;
    const char* speed_text;
    const char* cover_text;
  };
  // Speed is net sales per day, never below 0, and cover is stock divided by speed. The need is
  // speed times cover days, rounded up, less the stock and at least 0. For "ceiling of 7.5", 25 /
  // 10 is 2.5 a day, 3 days take 7.5, rounded up to 8, and 8 − 7 leaves 1. A negative stock adds
  // to the need: 10 + 4 is 14.
  const Case cases[] = {
      // 3 a day for 10 days against 30 on the shelf: exactly covered.
      {"exact ceiling", 30, 0, 30.0, 10, 10, 3, 10, 0, "3,00", "10,0"},
      {"ceiling of 7.5", 25, 0, 7.0, 10, 3, 2.5, 2.8, 1, "2,50", "2,8"},
      // 0.1 + 0.2 as the server sums it is 0.3, not above it: 0.03 a day for
      // 10 days is 0.3, whose ceiling is 1, not 2 after a binary fraction.
      {"sum with binary noise", 0.1 + 0.2, 0, 0.0, 10, 10, 0.03, 0, 1, "0,03", "0,0"},
      // The double next above 3: a ceiling on it would give 4.
      {"noise above a whole target", 3.0000000000000004, 0, 0.0, 1, 1, 3, 0, 3, "3,00", "0,0"},
      {"one day over 30", 1, 0, 0.0, 30, 30, 1.0 / 30, 0, 1, "0,03", "0,0"},
      {"no speed", 0, 0, 12.0, 31, 30, 0, std::nullopt, 0, "0,00", "—"},
      {"returns above sales", 2, 5, 4.0, 10, 30, 0, std::nullopt, 0, "0,00", "—"},
      {"negative stock", 10, 0, -4.0, 10, 10, 1, 0, 14, "1,00", "0,0"},
      {"fractional stock", 10, 0, 2.25, 10, 5, 1, 2.25, 2.75, "1,00", "2,3"},
      {"stock above the target", 10, 0, 50.0, 10, 5, 1, 50, 0, "1,00", "50,0"},
      {"net of returns", 10, 4, 0.0, 3, 1, 2, 0, 2, "2,00", "0,0"},
      {"no stock table", 10, 0, std::nullopt, 10, 5, 1, std::nullopt, 5, "1,00", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const replenishment::BranchFigures f = FiguresOf(c.sold, c.returned, c.stock, c.period_days);
    EXPECT_EQ(f.stock, c.stock);
    // Compared exactly on purpose: EXPECT_DOUBLE_EQ would let through the tiny binary differences
    // that some of these cases are about.
    EXPECT_EQ(f.speed, c.speed);
    EXPECT_EQ(f.cover, c.cover);
    // An unknown stock counts as 0 here, so "no stock table" needs the full 5 days at 1 a day.
    EXPECT_EQ(CoverNeed(c.sold, c.returned, c.stock.value_or(0), c.period_days, c.cover_days),
              c.need);
    EXPECT_EQ(replenishment::SpeedText(f), c.speed_text);
    EXPECT_EQ(replenishment::CoverText(f), c.cover_text);
  }
  // The stock as the grid's quantities show it; nothing when not known.
  EXPECT_EQ(replenishment::StockText(FiguresOf(1, 0, 1234.5, 1)), "1.234,5");
  EXPECT_EQ(replenishment::StockText(FiguresOf(1, 0, std::nullopt, 1)), "");
  // Quantities past what 18 digits hold are computed on doubles.
  EXPECT_EQ(CoverNeed(4e15, 0, 1e15, 2, 1), 1e15);
}

// The result is the distance between the dates plus one: 1 February to 1 March 2024 is 29 days
// apart and counts 30. An end one day before the start therefore gives 0.
TEST(BranchFigures, PeriodDaysCountBothEnds) {
  EXPECT_EQ(replenishment::PeriodDays(Day(2024, 3, 1), Day(2024, 3, 1)), 1);
  EXPECT_EQ(replenishment::PeriodDays(Day(2024, 2, 1), Day(2024, 3, 1)), 30);  // leap year
  EXPECT_EQ(replenishment::PeriodDays(Day(2024, 3, 2), Day(2024, 3, 1)), 0);
}

}  // namespace figures_cases
