/*
 * Converts text to numbers and back with from_chars and to_chars, which ignore the locale. The
 * strict readers take the text as it stands, while the InText readers first pass it through
 * NumberBody, which trims it and settles the sign. In both groups the 32-bit reader narrows the
 * 64-bit result, and a number counts only when the conversion used up the whole text.
 */
#include "platform/env/numbers.h"

#include <charconv>

#include "platform/env/strings.h"

namespace env {

std::optional<std::int64_t> ParseWholeNumber(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses "12x", where from_chars stops after 12 without an error.
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::int32_t> ParseInt32(std::string_view text) {
  const auto value = ParseWholeNumber(text);
  // 2147483648 parses as 64 bits but is refused here instead of wrapping to a negative number.
  if (!value || *value < INT32_MIN || *value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(*value);
}

}  // namespace env

namespace env {
namespace {

// text without its blanks and its "+", or nullopt when what follows the sign
// does not begin with a digit (or a "." for decimals) as a number must.
std::optional<std::string_view> NumberBody(std::string_view text, bool decimals) {
  text = TrimBlanks(text);
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  const char c = digits.front();
  // Looking past the sign refuses "+-5", which would otherwise lose its "+" and read as -5, and
  // "inf" or "nan", which from_chars accepts for a double.
  if (!(c >= '0' && c <= '9') && !(decimals && (c == '.' || c == ','))) return std::nullopt;
  // from_chars reads a "-" itself and refuses a "+".
  if (text.front() == '+') text.remove_prefix(1);
  return text;
}

}  // namespace

std::optional<std::int64_t> WholeNumberInText(std::string_view text) {
  const auto body = NumberBody(text, false);
  if (!body) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(body->data(), body->data() + body->size(), value);
  if (ec != std::errc{} || end != body->data() + body->size()) return std::nullopt;
  return value;
}

std::optional<std::int32_t> Int32InText(std::string_view text) {
  const auto value = WholeNumberInText(text);
  if (!value || *value < INT32_MIN || *value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(*value);
}

std::optional<double> DecimalNumberInText(std::string_view text) {
  const auto body = NumberBody(text, true);
  if (!body) return std::nullopt;
  // A copy, because the comma is replaced in place.
  std::string t(*body);
  if (t.find('.') == std::string::npos)
    if (const auto comma = t.find(','); comma != std::string::npos) t[comma] = '.';
  double value = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // "2,5" gives 2.5, but "1.234,5" keeps its comma and "1,234,5" its second one, so parsing stops
  // early and both are refused.
  if (ec != std::errc{} || end != t.data() + t.size()) return std::nullopt;
  return value;
}

std::string ShortestNumberText(double value) {
  // The shortest form of a double takes at most 24 characters, so the result needs no error check.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, res.ptr);
}

}  // namespace env
