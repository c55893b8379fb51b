#include "replenishment/rules/branch_figures.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <chrono>
#include <stdexcept>

#include "platform/format/format.h"
#include "replenishment/rules/tables.h"

namespace replenishment {
namespace {

// Products of quantities by days pass 64 bits.
__extension__ using Wide = __int128;

constexpr std::int64_t kUnit = 1'000'000;  // 10^kDecimalPlaces
static_assert(kDecimalPlaces == 6);

// The quantity's decimal in units of 10^-kDecimalPlaces; none beyond 18
// digits, where a double holds no fraction worth the name and the plain
// double arithmetic is as good.
std::optional<Wide> Units(double quantity) {
  const std::optional<std::int64_t> units = ui::ScaledDecimal(quantity, kDecimalPlaces);
  if (!units) return std::nullopt;
  return Wide{*units};
}

// The nearest double to p / q (p >= 0, q > 0): its decimal digits, exact
// where the quotient ends within them, read back as a number.
double Quotient(Wide p, Wide q) {
  // Both exact as doubles: their quotient is rounded once, to the nearest.
  constexpr Wide kExact = Wide{1} << 53;
  if (p < kExact && q < kExact) return static_cast<double>(p) / static_cast<double>(q);
  Wide whole = p / q;
  Wide rest = p % q;
  std::string text;
  if (whole == 0) text = "0";
  std::string digits;
  for (; whole > 0; whole /= 10) digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(whole % 10)));
  text += digits;
  if (rest != 0) {
    text += '.';
    constexpr int kFractionDigits = 24;
    for (int i = 0; i < kFractionDigits && rest != 0; ++i) {
      rest *= 10;
      text += static_cast<char>('0' + static_cast<int>(rest / q));
      rest %= q;
    }
  }
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

struct Exact {
  Wide net = 0;  // max(0, sold − returned)
  Wide stock = 0;
};
std::optional<Exact> InUnits(double sold, double returned, double stock) {
  const auto s = Units(sold), r = Units(returned), k = Units(stock);
  if (!s || !r || !k) return std::nullopt;
  const Wide net = *s - *r;
  return Exact{net > 0 ? net : 0, *k};
}

}  // namespace

int PeriodDays(env::Date start, env::Date end) {
  const auto days = (std::chrono::sys_days(end) - std::chrono::sys_days(start)).count() + 1;
  return days > 0 ? static_cast<int>(days) : 0;
}

BranchFigures FiguresOf(double sold, double returned, std::optional<double> stock,
                        int period_days) {
  if (period_days < 1) throw std::invalid_argument("período sem dias");
  BranchFigures f;
  f.stock = stock;
  const auto exact = InUnits(sold, returned, stock.value_or(0));
  if (!exact) {
    const double net = std::max(0.0, sold - returned);
    f.speed = net / period_days;
    if (stock && net > 0) f.cover = *stock > 0 ? *stock / f.speed : 0.0;
    return f;
  }
  f.speed = Quotient(exact->net, Wide{period_days} * kUnit);
  if (stock && exact->net > 0) {
    // stock / (net / days) = stock × days / net; the units cancel.
    f.cover = exact->stock > 0 ? Quotient(exact->stock * period_days, exact->net) : 0.0;
  }
  return f;
}

double CoverNeed(double sold, double returned, double stock, int period_days, int cover_days) {
  if (period_days < 1) throw std::invalid_argument("período sem dias");
  const auto exact = InUnits(sold, returned, stock);
  if (!exact) {
    const double target = std::ceil(std::max(0.0, sold - returned) * cover_days / period_days);
    return std::max(0.0, target - stock);
  }
  // ⌈net × N / days⌉ whole units, the net being in units of 10^-6.
  const Wide over = exact->net * cover_days;
  const Wide under = Wide{period_days} * kUnit;
  const Wide target = (over + under - 1) / under;
  const Wide need = target * kUnit - exact->stock;
  return need > 0 ? Quotient(need, kUnit) : 0.0;
}

std::string StockText(const BranchFigures& figures) {
  return figures.stock ? ui::FormatFloat(kQuantityPicture, *figures.stock) : std::string();
}

std::string SpeedText(const BranchFigures& figures) {
  return ui::FormatFloat(kSpeedPicture, figures.speed);
}

std::string CoverText(const BranchFigures& figures) {
  if (!figures.stock) return {};
  return figures.cover ? ui::FormatFloat(kCoverPicture, *figures.cover) : kNoCover;
}

}  // namespace replenishment
