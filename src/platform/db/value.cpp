#include "platform/db/value.h"

#include <chrono>
#include <cmath>
#include <stdexcept>

#include "platform/db/error.h"
#include "platform/env/numbers.h"

namespace db {
namespace {

// Days since 30/12/1899, the toolkit's date number.
double DateNumber(env::DateTime t) {
  using namespace std::chrono;
  constexpr local_days kBase{year{1899} / December / 30};
  // The time of day becomes the fraction: 31/12/1899 18:00 gives 1.75. Moments before the base
  // come out negative.
  return duration<double, days::period>(t - kBase).count();
}

}  // namespace

std::string FieldRef::AsString() const {
  struct Visitor {
    std::string operator()(std::monostate) const { return {}; }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(std::int64_t v) const { return std::to_string(v); }
    std::string operator()(double v) const { return env::ShortestNumberText(v); }
    std::string operator()(env::Date d) const { return env::DayMonthYearText(d); }
    std::string operator()(env::DateTime t) const { return env::DayMonthYearText(t); }
  };
  return std::visit(Visitor{}, *value_);
}

std::string_view FieldRef::AsText(std::string& scratch) const {
  if (const auto* s = std::get_if<std::string>(value_)) return *s;
  scratch = AsString();
  return scratch;
}

std::int64_t FieldRef::AsInteger() const {
  if (const auto* s = std::get_if<std::string>(value_)) {
    if (const auto v = env::WholeNumberInText(*s)) return *v;
    throw Error(Error::Kind::Misuse,
                "'" + *s + "' não é um valor inteiro válido (campo " + *name_ + ")");
  }
  if (const auto* d = std::get_if<double>(value_)) return std::llround(*d);
  if (const auto* i = std::get_if<std::int64_t>(value_)) return *i;
  if (IsNull()) return 0;
  throw Error(Error::Kind::Misuse, "O campo " + *name_ + " não pode ser lido como inteiro");
}

double FieldRef::AsFloat() const {
  if (const auto* s = std::get_if<std::string>(value_)) {
    if (const auto v = env::DecimalNumberInText(*s)) return *v;
    throw Error(Error::Kind::Misuse,
                "'" + *s + "' não é um valor numérico válido (campo " + *name_ + ")");
  }
  if (const auto* d = std::get_if<double>(value_)) return *d;
  if (const auto* i = std::get_if<std::int64_t>(value_)) return static_cast<double>(*i);
  if (const auto* dt = std::get_if<env::Date>(value_)) return DateNumber(env::AtMidnight(*dt));
  if (const auto* tm = std::get_if<env::DateTime>(value_)) return DateNumber(*tm);
  return 0;
}

}  // namespace db
