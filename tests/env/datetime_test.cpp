// A date and time in its parts, and its plain text, across the day's and the
// epoch's edges.
#include "platform/env/datetime.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;

// Checks each moment twice, split into its parts and as plain text.
TEST(DateTime, PartsAndPlainText) {
  struct Case {
    env::DateTime t;
    env::DateTimeParts parts;
    const char* text;
  };
  // Adds the time to midnight of the given day, so 24h - 1ms is still the last millisecond of that
  // day.
  const auto at = [](int y, unsigned m, unsigned d, milliseconds since_midnight) {
    return env::AtMidnight(env::Date{year{y}, month{m}, day{d}}) + since_midnight;
  };
  // The text leaves out the time only at midnight exactly: one millisecond later it shows
  // 00:00:00. Milliseconds are cut, not rounded, so 23:59:59.999 stays on its day. The case of
  // 1969 lies 30 minutes before the epoch; rounding towards zero would put it on 1 January 1970.
  const Case cases[] = {
      {at(2024, 3, 5, 0ms), {2024, 3, 5, 0, 0, 0, 0}, "05/03/2024"},
      {at(2024, 3, 5, 1ms), {2024, 3, 5, 0, 0, 0, 1}, "05/03/2024 00:00:00"},
      {at(2024, 2, 29, 13h + 4min + 9s + 120ms),
       {2024, 2, 29, 13, 4, 9, 120},
       "29/02/2024 13:04:09"},
      {at(2023, 12, 31, 24h - 1ms), {2023, 12, 31, 23, 59, 59, 999}, "31/12/2023 23:59:59"},
      // Before the epoch the day still starts at midnight.
      {at(1969, 12, 31, 23h + 30min), {1969, 12, 31, 23, 30, 0, 0}, "31/12/1969 23:30:00"},
      {at(1752, 9, 14, 6h), {1752, 9, 14, 6, 0, 0, 0}, "14/09/1752 06:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const env::DateTimeParts p = env::PartsOf(c.t);
    EXPECT_EQ(p.year, c.parts.year);
    EXPECT_EQ(p.month, c.parts.month);
    EXPECT_EQ(p.day, c.parts.day);
    EXPECT_EQ(p.hour, c.parts.hour);
    EXPECT_EQ(p.minute, c.parts.minute);
    EXPECT_EQ(p.second, c.parts.second);
    EXPECT_EQ(p.millisecond, c.parts.millisecond);
    EXPECT_EQ(p.Midnight(), c.parts.Midnight());
    EXPECT_EQ(env::DayMonthYearText(c.t), c.text);
  }
}

}  // namespace
