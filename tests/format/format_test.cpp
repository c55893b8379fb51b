/*
 * Checks how numbers, dates and times become text from a picture and a FormatSettings. The number
 * tests fix rounding, padding and grouping, first with the default separators and then with
 * others. RoundToPicture is held to the same rounding as the text, and the settings tests cover
 * defaults, overrides and a refused value before the date forms are checked.
 */
#include "platform/format/format.h"

#include <gtest/gtest.h>

#include "platform/env/settings.h"

namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::year;

TEST(FormatFloat, PicturesWithBrazilianSeparators) {
  struct Case {
    const char* picture;
    double value;
    const char* expected;
  };
  // A "0" always prints a digit and a "#" only a needed one, so 0.0004 gives "0" in one picture
  // and "0,000" in another. Rounding follows the decimal digits, not the stored binary value:
  // 1.005 is held slightly below itself and must still give "1,01". A carry may add a group, as
  // 999.9996 becomes "1.000".
  const Case cases[] = {
      {"#,##0.###", 0, "0"},
      {"#,##0.###", 1.75, "1,75"},
      {"#,##0.###", 1234567.8915, "1.234.567,892"},
      {"#,##0.###", 1234.0005, "1.234,001"},  // half away from zero
      {"#,##0.###", -1234.0005, "-1.234,001"},
      {"#,##0.###", 0.0004, "0"},
      {"#,##0.###", -0.0004, "0"},  // no "-0"
      {"#,##0.###", 999.9996, "1.000"},
      {"#,##0.###", 100, "100"},
      {"#,##0.###", 1e15, "1.000.000.000.000.000"},
      {"#,##0.000", 0, "0,000"},
      {"#,##0.000", 0.0004, "0,000"},
      {"#,##0.000", 0.0005, "0,001"},
      {"#,##0.000", 12.5, "12,500"},
      {"#,##0.00", 1.005, "1,01"},
      {"#,##0.00", 2.675, "2,68"},
      {"#,##0.00", -2.5, "-2,50"},
      {"#,###,##0.00", 1234567.891, "1.234.567,89"},
      {"#,###,##0.00", 0.5, "0,50"},
      {"0", 2.5, "3"},
      {"0", -2.5, "-3"},
      {"0", 0.49, "0"},
      {"0", 1234567, "1234567"},
      {"00", 3, "03"},
      {"00", 12, "12"},
      {"######0.###", 1234.5, "1234,5"},
      // Whole, exact to the picture's decimals, and too small for a plain form.
      {"#,##0.###", 123456789012345.0, "123.456.789.012.345"},
      {"#,##0.###", -0.0, "0"},
      {"#,##0.###", 0.125, "0,125"},
      {"#,##0.###", 1e-140, "0"},
      {"#,##0.000", -3e-300, "0,000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ui::FormatFloat(c.picture, c.value), c.expected) << c.picture << " " << c.value;
  }
}

TEST(FormatFloat, FollowsTheConfiguredSeparators) {
  ui::FormatSettings us;
  us.decimal_separator = '.';
  us.thousands_separator = ',';
  // The comma and point inside the picture are fixed marks; only the output takes the configured
  // characters.
  EXPECT_EQ(ui::FormatFloat("#,##0.000", 0.0, us), "0.000");
  EXPECT_EQ(ui::FormatFloat("#,##0.###", 1234.5, us), "1,234.5");
}

TEST(FormatFloat, RoundToPictureMatchesTheText) {
  EXPECT_DOUBLE_EQ(ui::RoundToPicture("#,##0.00", 1.005), 1.01);
  // Halves move away from zero on the negative side too.
  EXPECT_DOUBLE_EQ(ui::RoundToPicture("#,##0.###", -0.0005), -0.001);
  EXPECT_DOUBLE_EQ(ui::RoundToPicture("0", 2.5), 3.0);
  EXPECT_DOUBLE_EQ(ui::RoundToPicture("#,##0.###", 1.75), 1.75);
}

TEST(FormatSettings, DefaultsAndOverridesFromTheSettingsFile) {
  const ui::FormatSettings d = ui::FormatSettings::FromSettings(env::Settings{});
  EXPECT_EQ(d.decimal_separator, ',');
  EXPECT_EQ(d.thousands_separator, '.');
  EXPECT_EQ(d.short_date, "dd/mm/yyyy");
  EXPECT_EQ(d.long_time, "hh:nn:ss");

  const auto s = env::Settings::FromText(
      "[format]\ndecimal_separator = .\nthousands_separator = ,\nshort_date = mm-dd-yy\n");
  const ui::FormatSettings f = ui::FormatSettings::FromSettings(s);
  EXPECT_EQ(f.decimal_separator, '.');
  // "yy" keeps the last two digits, so 2024 prints as 24.
  EXPECT_EQ(ui::FormatDate(year{2024} / 3 / 5, f), "03-05-24");

  // A separator is a single character; two commas must throw, not be cut to one.
  EXPECT_THROW(ui::FormatSettings::FromSettings(
                   env::Settings::FromText("[format]\ndecimal_separator = ,,\n")),
               std::runtime_error);
}

TEST(FormatDate, ShortDateAndLongTimeForms) {
  const ui::FormatSettings f;
  EXPECT_EQ(ui::FormatDate(year{2024} / 1 / 31, f), "31/01/2024");
  // "yyyy" pads to four digits, so year 987 prints as 0987.
  EXPECT_EQ(ui::FormatDate(year{987} / 12 / 5, f), "05/12/0987");
  const env::DateTime t = env::AtMidnight(year{2024} / 3 / 5) + std::chrono::hours{7} +
                          std::chrono::minutes{4} + std::chrono::seconds{9};
  EXPECT_EQ(ui::FormatTime(t, f), "07:04:09");
  EXPECT_EQ(ui::FormatDateTime(t, f), "05/03/2024 07:04:09");
  ui::FormatSettings g;
  // Single letters drop the leading zero, and a part absent from the picture is left out: 07:04:09
  // prints as "7:04".
  g.short_date = "d/m/yyyy";
  g.long_time = "h:nn";
  EXPECT_EQ(ui::FormatDate(year{2024} / 3 / 5, g), "5/3/2024");
  EXPECT_EQ(ui::FormatTime(t, g), "7:04");
}

}  // namespace
