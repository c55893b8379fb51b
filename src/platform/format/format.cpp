#include "platform/format/format.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/env/settings.h"

namespace ui {
namespace {

struct Picture {
  // Views of the picture's text, which outlives the Picture.
  std::string_view prefix;  // literal text before the first placeholder
  std::string_view suffix;  // literal text after the last placeholder
  int min_integer = 0;   // digits shown even when zero ("00" shows 2)
  int min_decimals = 0;  // "0" placeholders after the point
  int max_decimals = 0;  // "0" and "#" placeholders after the point
  bool grouped = false;  // a "," among the integer placeholders
};

Picture ParsePicture(std::string_view text) {
  Picture p;
  const std::size_t first = text.find_first_of("#0,.");
  if (first == std::string_view::npos) {
    p.prefix = text;
    return p;
  }
  const std::size_t last = text.find_last_of("#0,.");
  p.prefix = text.substr(0, first);
  p.suffix = text.substr(last + 1);
  const std::string_view body = text.substr(first, last - first + 1);
  const std::size_t point = body.find('.');
  const std::string_view integer = body.substr(0, point);
  bool seen_zero = false;
  for (const char c : integer) {
    if (c == ',') p.grouped = true;
    if (c == '0') seen_zero = true;
    if ((c == '0' || c == '#') && seen_zero) ++p.min_integer;
  }
  if (point != std::string_view::npos) {
    for (const char c : body.substr(point + 1)) {
      if (c == '0') {
        ++p.max_decimals;
        p.min_decimals = p.max_decimals;
      } else if (c == '#') {
        ++p.max_decimals;
      }
    }
  }
  return p;
}

// |value| rounded half away from zero to `decimals` places, as integer and
// fraction digit strings. Works on the shortest decimal form of the double,
// so a value written 1.005 rounds up as the user expects.
struct Rounded {
  std::string integer;   // no leading zeros; "" for zero
  std::string fraction;  // exactly `decimals` digits
};

// |value| as a whole number of 10^-decimals when it is the double nearest to
// one (most quantities: 1.5, 0.25): that decimal is then the shortest form's,
// the only one of so few places the double stands for, and nothing is left
// to round. Below 2^51 units a double's spacing is finer than a unit, so no
// other decimal of those places falls on the same double; the quotient of
// two exact doubles is the nearest double to it.
std::optional<std::int64_t> ExactUnits(double a, int decimals) {
  constexpr double kPowers[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
  if (decimals < 0 || decimals >= static_cast<int>(std::size(kPowers))) return std::nullopt;
  const double scale = kPowers[decimals];
  const double scaled = a * scale;
  if (!(scaled < 0x1p51)) return std::nullopt;
  const auto units = static_cast<std::int64_t>(std::llround(scaled));
  if (static_cast<double>(units) / scale != a) return std::nullopt;
  return units;
}

Rounded RoundDecimal(double value, int decimals) {
  // Quantities are mostly whole: their digits are those of the integer.
  if (const double a = std::fabs(value); a < 1e15 && a == std::trunc(a)) {
    Rounded r;
    if (a != 0) {
      char digits[24];
      const auto res = std::to_chars(digits, digits + sizeof digits, static_cast<std::int64_t>(a));
      r.integer.assign(digits, res.ptr);
    }
    r.fraction.assign(static_cast<std::size_t>(std::max(decimals, 0)), '0');
    return r;
  }
  if (const std::optional<std::int64_t> units = ExactUnits(std::fabs(value), decimals)) {
    char digits[24];
    const auto res = std::to_chars(digits, digits + sizeof digits, *units);
    const auto size = static_cast<std::size_t>(res.ptr - digits);
    const auto places = static_cast<std::size_t>(decimals);
    Rounded r;
    if (size > places) {
      r.integer.assign(digits, size - places);
      r.fraction.assign(digits + size - places, places);
    } else {
      r.fraction.assign(places - size, '0');
      r.fraction.append(digits, size);
    }
    return r;
  }
  // Or with no more decimals than asked: the shortest form's own digits,
  // nothing to round.
  if (const double a = std::fabs(value); a < 1e15) {
    char fixed[64];
    const auto res = std::to_chars(fixed, fixed + sizeof fixed, a, std::chars_format::fixed);
    // A tiny value's zeros do not fit: the long way.
    const std::string_view text(
        fixed, res.ec == std::errc() ? static_cast<std::size_t>(res.ptr - fixed) : 0);
    const std::size_t point = text.find('.');
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    if (!text.empty() && decimals >= 0 && fraction.size() <= static_cast<std::size_t>(decimals)) {
      std::string_view integer = text.substr(0, point);
      while (!integer.empty() && integer.front() == '0') integer.remove_prefix(1);
      Rounded r;
      r.integer.assign(integer);
      r.fraction.assign(fraction);
      r.fraction.append(static_cast<std::size_t>(decimals) - fraction.size(), '0');
      return r;
    }
  }
  char buf[64];
  const auto res =
      std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  const std::size_t e = sci.find('e');
  std::string digits;
  for (const char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                  exponent);
  // value = 0.digits * 10^(exponent + 1): digits before the point = exponent + 1.
  int int_len = exponent + 1;
  if (int_len < 0) {
    digits.insert(0, static_cast<std::size_t>(-int_len), '0');
    int_len = 0;
  } else if (static_cast<int>(digits.size()) < int_len) {
    digits.append(static_cast<std::size_t>(int_len) - digits.size(), '0');
  }
  const std::size_t keep = static_cast<std::size_t>(int_len + decimals);
  if (digits.size() < keep) digits.append(keep - digits.size(), '0');
  const bool round_up = digits.size() > keep && digits[keep] >= '5';
  digits.resize(keep);
  if (round_up) {
    std::size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0) {
      digits.insert(digits.begin(), '1');
      ++int_len;
    } else {
      ++digits[i - 1];
    }
  }
  Rounded r;
  r.integer = digits.substr(0, static_cast<std::size_t>(int_len));
  r.fraction = digits.substr(static_cast<std::size_t>(int_len));
  const std::size_t nz = r.integer.find_first_not_of('0');
  r.integer = nz == std::string::npos ? "" : r.integer.substr(nz);
  return r;
}

std::string Pad2(unsigned v) {
  std::string s = std::to_string(v);
  return s.size() < 2 ? "0" + s : s;
}

// Replaces the tokens of a date or time form; other characters are literal.
template <typename Token>
std::string ExpandForm(std::string_view form, Token token) {
  std::string out;
  for (std::size_t i = 0; i < form.size();) {
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(form[i])));
    std::size_t run = 1;
    while (i + run < form.size() && std::tolower(static_cast<unsigned char>(form[i + run])) == c) {
      ++run;
    }
    if (std::optional<std::string> text = token(c, run)) {
      out += *text;
    } else {
      out.append(form.substr(i, run));
    }
    i += run;
  }
  return out;
}

char SeparatorSetting(const env::Settings& settings, std::string_view key, char fallback) {
  const auto value = settings.Get("format", key);
  if (!value) return fallback;
  if (value->size() != 1) {
    throw std::runtime_error("Configuração [format] " + std::string(key) +
                             " deve ser um único caractere.");
  }
  return (*value)[0];
}

std::mutex& FormatMutex() {
  static std::mutex m;
  return m;
}
std::optional<FormatSettings>& Current() {
  static std::optional<FormatSettings> format;
  return format;
}

}  // namespace

FormatSettings FormatSettings::FromSettings(const env::Settings& settings) {
  FormatSettings f;
  f.decimal_separator = SeparatorSetting(settings, "decimal_separator", f.decimal_separator);
  f.thousands_separator = SeparatorSetting(settings, "thousands_separator", f.thousands_separator);
  f.short_date = settings.Get("format", "short_date", f.short_date);
  f.long_time = settings.Get("format", "long_time", f.long_time);
  return f;
}

const FormatSettings& CurrentFormat() {
  std::lock_guard lock(FormatMutex());
  auto& current = Current();
  if (!current) current = FormatSettings::FromSettings(env::CurrentSettings());
  return *current;
}

void SetCurrentFormat(FormatSettings format) {
  std::lock_guard lock(FormatMutex());
  Current() = std::move(format);
}

std::string FormatFloat(std::string_view picture_text, double value, const FormatSettings& format) {
  // A grid formats every cell with the same few pictures: the last one's
  // parse is kept, its views into the kept copy of its text. Plain arrays: a
  // thread_local with a destructor would keep the library from unloading.
  thread_local char last_text[32];
  thread_local std::size_t last_size = std::string_view::npos;  // none yet
  thread_local Picture last;
  Picture parsed;
  const Picture* picture = &last;
  if (picture_text.size() != last_size ||
      picture_text != std::string_view(last_text, last_size)) {
    if (picture_text.size() <= sizeof last_text) {
      std::copy(picture_text.begin(), picture_text.end(), last_text);
      last_size = picture_text.size();
      last = ParsePicture(std::string_view(last_text, last_size));
    } else {
      parsed = ParsePicture(picture_text);
      picture = &parsed;
    }
  }
  const Picture& p = *picture;
  if (!std::isfinite(value)) return std::isnan(value) ? "NAN" : (value > 0 ? "INF" : "-INF");
  // Whole quantities, most of them: their digits straight from the integer,
  // the fraction the zeros the picture always shows.
  char whole[24];
  std::string_view integer;
  std::string fraction, rounded_integer;
  bool nonzero = false;
  char exact[24];
  std::optional<std::int64_t> units;
  if (const double a = std::fabs(value); a != std::trunc(a))
    units = ExactUnits(a, p.max_decimals);
  if (units) {
    // A decimal of no more places than the picture's: its digits, split at
    // the point, the fraction's zeros beyond the picture's least dropped.
    const auto size = static_cast<std::size_t>(
        std::to_chars(exact, exact + sizeof exact, *units).ptr - exact);
    const auto places = static_cast<std::size_t>(p.max_decimals);
    std::string_view digits_text(exact, size);
    if (size > places) {
      integer = digits_text.substr(0, size - places);
      fraction.assign(digits_text.substr(size - places));
    } else {
      fraction.assign(places - size, '0');
      fraction.append(digits_text);
    }
    while (integer.size() > 0 && integer.front() == '0') integer.remove_prefix(1);
    nonzero = *units != 0;
    while (static_cast<int>(fraction.size()) > p.min_decimals && fraction.back() == '0')
      fraction.pop_back();
  } else if (const double a = std::fabs(value); a < 1e15 && a == std::trunc(a)) {
    if (a != 0) {
      const auto res = std::to_chars(whole, whole + sizeof whole, static_cast<std::int64_t>(a));
      integer = std::string_view(whole, static_cast<std::size_t>(res.ptr - whole));
      nonzero = true;
    }
    fraction.assign(static_cast<std::size_t>(std::max(p.min_decimals, 0)), '0');
  } else {
    Rounded r = RoundDecimal(value, p.max_decimals);
    nonzero = r.integer.find_first_not_of('0') != std::string::npos ||
              r.fraction.find_first_not_of('0') != std::string::npos;
    while (static_cast<int>(r.fraction.size()) > p.min_decimals && r.fraction.back() == '0') {
      r.fraction.pop_back();
    }
    fraction = std::move(r.fraction);
    rounded_integer = std::move(r.integer);
    integer = rounded_integer;
  }
  const std::size_t zeros = static_cast<int>(integer.size()) < p.min_integer
                                ? static_cast<std::size_t>(p.min_integer) - integer.size()
                                : 0;
  const std::size_t digits = zeros + integer.size();
  std::string out;
  out.reserve(p.prefix.size() + p.suffix.size() + digits + digits / 3 + fraction.size() + 2);
  out += p.prefix;
  if (value < 0 && nonzero) out += '-';
  for (std::size_t i = 0; i < digits; ++i) {
    if (p.grouped && i > 0 && (digits - i) % 3 == 0) out += format.thousands_separator;
    out += i < zeros ? '0' : integer[i - zeros];
  }
  if (!fraction.empty()) {
    out += format.decimal_separator;
    out += fraction;
  }
  out += p.suffix;
  return out;
}

double RoundToPicture(std::string_view picture_text, double value) {
  if (!std::isfinite(value)) return value;
  const Picture p = ParsePicture(picture_text);
  const Rounded r = RoundDecimal(value, p.max_decimals);
  const std::string text = (r.integer.empty() ? "0" : r.integer) + "." + r.fraction + "0";
  double result = 0;
  std::from_chars(text.data(), text.data() + text.size(), result);
  return value < 0 ? -result : result;
}

std::optional<std::int64_t> ScaledDecimal(double value, int decimals) {
  if (!std::isfinite(value) || decimals < 0) return std::nullopt;
  if (const std::optional<std::int64_t> units = ExactUnits(std::fabs(value), decimals))
    return value < 0 ? -*units : *units;
  const Rounded r = RoundDecimal(value, decimals);
  const std::string digits = r.integer + r.fraction;
  const std::size_t first = digits.find_first_not_of('0');
  constexpr std::size_t kMostDigits = 18;
  if (first != std::string::npos && digits.size() - first > kMostDigits) return std::nullopt;
  std::int64_t scaled = 0;
  for (const char c : digits) scaled = scaled * 10 + (c - '0');
  return value < 0 ? -scaled : scaled;
}

std::string FormatDate(env::Date date, const FormatSettings& format) {
  const unsigned d = static_cast<unsigned>(date.day());
  const unsigned m = static_cast<unsigned>(date.month());
  const int y = static_cast<int>(date.year());
  return ExpandForm(format.short_date, [&](char c, std::size_t run) -> std::optional<std::string> {
    if (c == 'd' && run <= 2) return run == 2 ? Pad2(d) : std::to_string(d);
    if (c == 'm' && run <= 2) return run == 2 ? Pad2(m) : std::to_string(m);
    if (c == 'y' && (run == 2 || run == 4)) {
      if (run == 2) return Pad2(static_cast<unsigned>(((y % 100) + 100) % 100));
      std::string s = std::to_string(y);
      return s.size() < 4 ? std::string(4 - s.size(), '0') + s : s;
    }
    return std::nullopt;
  });
}

std::string FormatTime(env::DateTime time, const FormatSettings& format) {
  const env::DateTimeParts parts = env::PartsOf(time);
  const unsigned h = parts.hour, n = parts.minute, s = parts.second;
  return ExpandForm(format.long_time, [&](char c, std::size_t run) -> std::optional<std::string> {
    if (run > 2) return std::nullopt;
    const auto text = [run](unsigned v) { return run == 2 ? Pad2(v) : std::to_string(v); };
    if (c == 'h') return text(h);
    if (c == 'n') return text(n);
    if (c == 's') return text(s);
    return std::nullopt;
  });
}

std::string FormatDateTime(env::DateTime time, const FormatSettings& format) {
  return FormatDate(env::DateOf(time), format) + " " + FormatTime(time, format);
}

}  // namespace ui
