// Number and date formatting with the system's separators and forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/env/datetime.h"

namespace env {
class Settings;
}

namespace ui {

struct FormatSettings {
  char decimal_separator = ',';
  char thousands_separator = '.';
  std::string short_date = "dd/mm/yyyy";  // d, dd, m, mm, yy, yyyy and literals
  std::string long_time = "hh:nn:ss";     // h, hh, n, nn, s, ss and literals

  // [format] decimal_separator, thousands_separator, short_date, long_time;
  // a missing key keeps the Brazilian default above. A separator must be one
  // character; anything else throws naming the key.
  static FormatSettings FromSettings(const env::Settings& settings);
};

// The process's formatting settings, read from env::CurrentSettings() once.
const FormatSettings& CurrentFormat();
void SetCurrentFormat(FormatSettings format);

// Formats value with a number picture: "#" optional digit, "0" digit, ","
// thousands grouping, "." decimal point ("#,##0.###", "#,##0.00", "0").
// The value is rounded to the picture's decimals, half away from zero, on its
// shortest decimal form, so 1.005 with "0.00" gives "1,01". Negative values
// that round to zero print without sign.
std::string FormatFloat(std::string_view picture, double value,
                        const FormatSettings& format = CurrentFormat());

// The value rounded as FormatFloat rounds it for that picture.
double RoundToPicture(std::string_view picture, double value);

// The value rounded the same way to `decimals` places, as a whole number of
// 10^-decimals units (2.5 at 3 places: 2500), for exact arithmetic on the
// decimal a quantity stands for. None when it is not finite or its digits
// pass 18.
std::optional<std::int64_t> ScaledDecimal(double value, int decimals);

std::string FormatDate(env::Date date, const FormatSettings& format = CurrentFormat());
std::string FormatTime(env::DateTime time, const FormatSettings& format = CurrentFormat());
// Date then blank then time, as the toolkit shows a date-time value.
std::string FormatDateTime(env::DateTime time, const FormatSettings& format = CurrentFormat());

}  // namespace ui
