// Calendar values shared by the tables, the formatting and the SQL helpers.
#pragma once

#include <chrono>
#include <string>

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

// A date and time split into the parts that files, wire formats and
// formatting write one by one.
struct DateTimeParts {
  int year = 0;
  unsigned month = 0, day = 0;
  unsigned hour = 0, minute = 0, second = 0, millisecond = 0;
  bool Midnight() const { return hour == 0 && minute == 0 && second == 0 && millisecond == 0; }
};
DateTimeParts PartsOf(DateTime t);

// The plain text of a value read from a table or a database, whatever the
// formatting settings: "05/03/2024"; a date and time adds " 13:04:09",
// nothing when the time is midnight exactly, as the toolkit's fields read.
std::string DayMonthYearText(Date d);
std::string DayMonthYearText(DateTime t);

}  // namespace env
