#include "platform/db/value.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string_view>

#include "platform/env/strings.h"

namespace db {
namespace {

std::string DateText(env::Date d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02u/%02u/%04d", static_cast<unsigned>(d.day()),
                static_cast<unsigned>(d.month()), static_cast<int>(d.year()));
  return buf;
}

std::string DateTimeText(env::DateTime t) {
  using namespace std::chrono;
  const auto day = floor<days>(t);
  std::string text = DateText(env::Date{day});
  const auto since = t - day;
  if (since.count() != 0) {
    const hh_mm_ss<milliseconds> hms{duration_cast<milliseconds>(since)};
    char buf[16];
    std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", static_cast<int>(hms.hours().count()),
                  static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
    text += buf;
  }
  return text;
}

std::string NumberText(double v) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

// Days since 30/12/1899, the toolkit's date number.
double DateNumber(env::DateTime t) {
  using namespace std::chrono;
  constexpr local_days kBase{year{1899} / December / 30};
  return duration<double, days::period>(t - kBase).count();
}

}  // namespace

std::string Field::AsString() const {
  struct Visitor {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(std::int64_t v) const { return std::to_string(v); }
    std::string operator()(double v) const { return NumberText(v); }
    std::string operator()(env::Date d) const { return DateText(d); }
    std::string operator()(env::DateTime t) const { return DateTimeText(t); }
  };
  return std::visit(Visitor{}, value_);
}

std::int64_t Field::AsInteger() const {
  if (const auto* s = std::get_if<std::string>(&value_)) {
    const std::string_view t = env::TrimBlanks(*s);
    std::int64_t v = 0;
    const char* first = t.data();
    if (!t.empty() && t.front() == '+') ++first;
    const auto res = std::from_chars(first, t.data() + t.size(), v);
    if (t.empty() || res.ec != std::errc{} || res.ptr != t.data() + t.size())
      throw std::runtime_error("'" + *s + "' não é um valor inteiro válido (campo " + name_ + ")");
    return v;
  }
  if (const auto* d = std::get_if<double>(&value_)) return std::llround(*d);
  if (const auto* i = std::get_if<std::int64_t>(&value_)) return *i;
  if (IsNull()) return 0;
  throw std::runtime_error("O campo " + name_ + " não pode ser lido como inteiro");
}

double Field::AsFloat() const {
  if (const auto* s = std::get_if<std::string>(&value_)) {
    std::string t(env::TrimBlanks(*s));
    // Either separator is taken as the decimal point: texts from the
    // database use "." and texts typed by users ",".
    if (t.find('.') == std::string::npos)
      if (const auto comma = t.find(','); comma != std::string::npos) t[comma] = '.';
    double v = 0;
    const char* first = t.data();
    if (!t.empty() && t.front() == '+') ++first;
    const auto res = std::from_chars(first, t.data() + t.size(), v);
    if (t.empty() || res.ec != std::errc{} || res.ptr != t.data() + t.size())
      throw std::runtime_error("'" + *s + "' não é um valor numérico válido (campo " + name_ + ")");
    return v;
  }
  if (const auto* d = std::get_if<double>(&value_)) return *d;
  if (const auto* i = std::get_if<std::int64_t>(&value_)) return static_cast<double>(*i);
  if (const auto* dt = std::get_if<env::Date>(&value_)) return DateNumber(env::AtMidnight(*dt));
  if (const auto* tm = std::get_if<env::DateTime>(&value_)) return DateNumber(*tm);
  return 0;
}

}  // namespace db
