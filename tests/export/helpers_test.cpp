/*
 * Checks three text and path helpers of the export code against fixed values; the folder test
 * works through the shared current settings.
 */
#include "export/helpers.h"

#include <gtest/gtest.h>

#include "platform/env/settings.h"

namespace {

using std::chrono::year;

TEST(DigitsOnly, KeepsDecimalDigitsInOrder) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A sign, a separator or a byte outside ASCII is dropped, so "-1,5" gives 15.
  const Case cases[] = {{"", ""},       {"   ", ""},    {"abc", ""},         {" 12a3 ", "123"},
                        {"007", "007"}, {"-1,5", "15"}, {"n\xC2\xBA 4", "4"}};
  for (const Case& c : cases) EXPECT_EQ(exporting::DigitsOnly(c.in), c.out) << c.in;
}

TEST(SqlDateText, MonthDayYearLiteralFromTheDateItself) {
  EXPECT_EQ(exporting::SqlDateText(year{2023} / 12 / 31), "'12/31/2023'");
  // One-digit months and days are padded to two, and the quotes belong to the result.
  EXPECT_EQ(exporting::SqlDateText(year{2024} / 2 / 1), "'02/01/2024'");
  EXPECT_EQ(exporting::SqlDateText(year{2024} / 1 / 31), "'01/31/2024'");
  EXPECT_EQ(exporting::SqlDateText(year{2024} / 3 / 5), "'03/05/2024'");
}

TEST(WindowsFolder, TheSettingWithoutTrailingSeparatorOnEveryCall) {
  env::Settings s;
  s.Set("folders", "windows", "/srv/win/");
  env::SetCurrentSettings(s);
  EXPECT_EQ(exporting::WindowsFolder().string(), "/srv/win");
  // Read again at each call, not kept from the first.
  s.Set("folders", "windows", "/srv/outra/");
  env::SetCurrentSettings(s);
  EXPECT_EQ(exporting::WindowsFolder().string(), "/srv/outra");
  // Puts back empty settings so that no later test sees these folders.
  env::SetCurrentSettings({});
}

}  // namespace
