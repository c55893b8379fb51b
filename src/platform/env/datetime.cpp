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
  const auto day = local_days{year{local.tm_year + 1900} / (local.tm_mon + 1) / local.tm_mday};
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()) % 1000;
  return DateTime{day.time_since_epoch()} + hours{local.tm_hour} + minutes{local.tm_min} +
         seconds{local.tm_sec} + ms;
}

Date Today() { return DateOf(Now()); }

std::string DayMonthYearText(Date d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02u/%02u/%04d", static_cast<unsigned>(d.day()),
                static_cast<unsigned>(d.month()), static_cast<int>(d.year()));
  return buf;
}

std::string DayMonthYearText(DateTime t) {
  using namespace std::chrono;
  const auto day = floor<days>(t);
  std::string text = DayMonthYearText(Date{day});
  const auto since = t - day;
  if (since.count() != 0) {
    const hh_mm_ss<milliseconds> hms{since};
    char buf[16];
    std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", static_cast<int>(hms.hours().count()),
                  static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
    text += buf;
  }
  return text;
}

}  // namespace env
