#include "platform/env/datetime.h"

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

}  // namespace env
