/*
 * Turns the system clock into local wall-clock values, splits them into calendar parts and writes
 * them as day-first text.
 */
#include "platform/env/datetime.h"

#include <cstdio>
#include <ctime>

namespace env {

DateTime Now() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  // std::tm counts years from 1900 and months from 0: 124 and 2 give March 2024.
  const auto day = local_days{year{local.tm_year + 1900} / (local.tm_mon + 1) / local.tm_mday};
  // std::tm stops at whole seconds, so the milliseconds come from the same clock reading.
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()) % 1000;
  return DateTime{day.time_since_epoch()} + hours{local.tm_hour} + minutes{local.tm_min} +
         seconds{local.tm_sec} + ms;
}

Date Today() { return DateOf(Now()); }

DateTimeParts PartsOf(DateTime t) {
  using namespace std::chrono;
  // Rounding down keeps t - day non-negative before 1970: an hour before the epoch is 23:00 on 31
  // December 1969.
  const auto day = floor<days>(t);
  const Date d{day};
  const hh_mm_ss<milliseconds> hms{t - day};
  return {static_cast<int>(d.year()),
          static_cast<unsigned>(d.month()),
          static_cast<unsigned>(d.day()),
          static_cast<unsigned>(hms.hours().count()),
          static_cast<unsigned>(hms.minutes().count()),
          static_cast<unsigned>(hms.seconds().count()),
          static_cast<unsigned>(hms.subseconds().count())};
}

std::string DayMonthYearText(Date d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02u/%02u/%04d", static_cast<unsigned>(d.day()),
                static_cast<unsigned>(d.month()), static_cast<int>(d.year()));
  return buf;
}

std::string DayMonthYearText(DateTime t) {
  std::string text = DayMonthYearText(DateOf(t));
  // Milliseconds count here though they are not written: 00:00:00.500 still adds " 00:00:00".
  if (const DateTimeParts p = PartsOf(t); !p.Midnight()) {
    char buf[16];
    std::snprintf(buf, sizeof buf, " %02u:%02u:%02u", p.hour, p.minute, p.second);
    text += buf;
  }
  return text;
}

}  // namespace env
