// Calendar values shared by the tables, the formatting and the SQL helpers.
#pragma once

#include <chrono>

namespace env {

using Date = std::chrono::year_month_day;
// A local date and time of day, to the millisecond.
using DateTime = std::chrono::local_time<std::chrono::milliseconds>;

Date Today();
DateTime Now();

inline DateTime AtMidnight(Date d) {
  return DateTime{std::chrono::local_days{d}.time_since_epoch()};
}
inline Date DateOf(DateTime t) { return Date{std::chrono::floor<std::chrono::days>(t)}; }

}  // namespace env
