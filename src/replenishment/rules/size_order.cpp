/*
 * Orders size labels by building a key for each and comparing the keys field by field. Known
 * letter sizes come first, then numbers and ranges of two numbers, then everything else by its
 * collated text. SortSizes relies on SizeBefore, which builds both keys anew on each comparison.
 */
#include "replenishment/rules/size_order.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <tuple>
#include <utility>

#include "platform/env/collation.h"
#include "platform/env/encoding.h"
#include "platform/env/strings.h"

namespace replenishment {
namespace {

// Letter sizes and their place; sizes of the same place are told apart by
// their text.
constexpr std::array<std::pair<std::string_view, int>, 30> kLetterSizes{{
    {"RN", 0},  {"PPP", 1},  {"XXS", 1},  {"PP", 2},    {"XS", 2},    {"P", 3},
    {"S", 3},   {"M", 4},    {"G", 5},    {"L", 5},     {"GG", 6},    {"XL", 6},
    {"XG", 7},  {"XXL", 7},  {"XGG", 8},  {"XXXL", 8},  {"XXG", 9},   {"XGGG", 10},
    {"EG", 11}, {"EGG", 12}, {"EXG", 13}, {"EGGG", 14}, {"G1", 15},   {"G2", 16},
    {"G3", 17}, {"G4", 18},  {"G5", 19},  {"G6", 20},   {"XXXXL", 9}, {"4XL", 10},
}};

std::optional<int> LetterPlace(std::string_view upper) {
  for (const auto& [name, place] : kLetterSizes) {
    if (name == upper) return place;
  }
  return std::nullopt;
}

// A number with an optional decimal part ("37", "37,5", "37.5").
std::optional<double> Number(std::string_view text) {
  // Requiring a leading digit keeps out signs and the words from_chars would read as infinity or
  // NaN; a NaN in a key would break the strict ordering std::sort needs.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::string plain(text);
  std::replace(plain.begin(), plain.end(), ',', '.');
  double value = 0;
  const auto [end, ec] =
      std::from_chars(plain.data(), plain.data() + plain.size(), value, std::chars_format::fixed);
  // The whole text must be consumed, so "37A" is no number.
  if (ec != std::errc{} || end != plain.data() + plain.size()) return std::nullopt;
  return value;
}

// A numeric size, or a range of two ("35/36", "35-36").
std::optional<std::pair<double, double>> NumericSize(std::string_view text) {
  // A single number fills both ends, so "36" (36, 36) falls between "35/36" (35, 36) and "36/37"
  // (36, 37).
  if (const auto single = Number(text)) return std::pair{*single, *single};
  const auto cut = text.find_first_of("/-");
  if (cut == std::string_view::npos) return std::nullopt;
  const auto first = Number(env::TrimBlanks(text.substr(0, cut)));
  const auto second = Number(env::TrimBlanks(text.substr(cut + 1)));
  if (!first || !second) return std::nullopt;
  return std::pair{*first, *second};
}

struct SizeKey {
  int family = 0;  // letters, numbers, others
  int place = 0;
  double first = 0;
  double second = 0;
  std::string collated;  // the text in the order of every list a person reads
  // Views the caller's text, so a key must not outlive it. Compared last, it leaves only
  // byte-identical labels equal: "M" and "M " still get a fixed order.
  std::string_view raw;

  // The tuple refers to this key's members and is valid only while the key lives; SizeBefore
  // compares within one expression for that reason.
  auto Tie() const { return std::tie(family, place, first, second, collated, raw); }
};

SizeKey KeyOf(std::string_view raw) {
  SizeKey key;
  key.raw = raw;
  const std::string upper = env::Utf8Upper(env::TrimBlanks(raw));
  key.collated = env::CollationKey(env::TrimBlanks(raw));
  if (const auto place = LetterPlace(upper)) {
    key.family = 0;
    key.place = *place;
  } else if (const auto numeric = NumericSize(upper)) {
    key.family = 1;
    key.first = numeric->first;
    key.second = numeric->second;
  } else {
    // Place and numbers stay 0 here, so the collated text decides.
    key.family = 2;
  }
  return key;
}

}  // namespace

bool SizeBefore(std::string_view a, std::string_view b) { return KeyOf(a).Tie() < KeyOf(b).Tie(); }

void SortSizes(std::vector<std::string>& sizes) {
  std::sort(sizes.begin(), sizes.end(),
            [](const std::string& a, const std::string& b) { return SizeBefore(a, b); });
}

}  // namespace replenishment
