/*
 * Pins the number readers at their limits. The Parse functions accept digits with an optional
 * minus and nothing around them, while the InText functions also take surrounding blanks, a
 * leading plus and, for decimals, a comma. Text that cannot be read, or a value that does not fit,
 * gives an empty optional.
 */
#include "platform/env/numbers.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(Numbers, WholeNumbersSpelledExactly) {
  EXPECT_EQ(env::ParseWholeNumber("42"), 42);
  EXPECT_EQ(env::ParseWholeNumber("-7"), -7);
  EXPECT_EQ(env::ParseWholeNumber("007"), 7);
  EXPECT_EQ(env::ParseWholeNumber("99999999999"), 99999999999);
  // The last entry has twenty digits, more than a signed 64-bit integer can hold.
  for (const char* bad : {"", " 1", "1 ", "+1", "1.5", "12a", "99999999999999999999"}) {
    EXPECT_FALSE(env::ParseWholeNumber(bad).has_value()) << bad;
  }
  EXPECT_EQ(env::ParseInt32("2147483647"), 2147483647);
  EXPECT_FALSE(env::ParseInt32("2147483648").has_value());
  EXPECT_FALSE(env::ParseInt32("99999999999").has_value());
}

}  // namespace

// The reading every table, database field and ODBC column shares.
TEST(Numbers, NumbersStoredAsText) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> whole;
    std::optional<double> decimal;
  };
  // The two readings are independent: "1e3" is 1000 as a decimal but no whole number, and twenty
  // nines overflow 64 bits yet round to the double 1e20. 1e999 is beyond a double as well.
  const Case cases[] = {
      {"42", 42, 42},
      {" \t42\r\n", 42, 42},
      {"+5", 5, 5},
      {"-5", -5, -5},
      {"007", 7, 7},
      {"2,5", std::nullopt, 2.5},
      {" -2.25 ", std::nullopt, -2.25},
      {"-.5", std::nullopt, -0.5},
      {"1e3", std::nullopt, 1000},
      // One sign at most, nothing inside, something to read.
      {"+-5", std::nullopt, std::nullopt},
      {"-+5", std::nullopt, std::nullopt},
      {"--5", std::nullopt, std::nullopt},
      {"++5", std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"  ", std::nullopt, std::nullopt},
      {"5 5", std::nullopt, std::nullopt},
      {"- 5", std::nullopt, std::nullopt},
      {"inf", std::nullopt, std::nullopt},
      {"nan", std::nullopt, std::nullopt},
      {"1.234,5", std::nullopt, std::nullopt},
      {"99999999999999999999", std::nullopt, 1e20},
      {"1e999", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(env::WholeNumberInText(c.text), c.whole) << "'" << c.text << "'";
    EXPECT_EQ(env::DecimalNumberInText(c.text), c.decimal) << "'" << c.text << "'";
  }
  EXPECT_EQ(env::Int32InText(" +2147483647 "), 2147483647);
  EXPECT_FALSE(env::Int32InText("2147483648").has_value());
}

TEST(Numbers, ShortestTextReadsBack) {
  EXPECT_EQ(env::ShortestNumberText(2.5), "2.5");
  EXPECT_EQ(env::ShortestNumberText(-7), "-7");
  // The sum differs from the double nearest 0.3, so it takes seventeen digits to read back the
  // same value.
  EXPECT_EQ(env::ShortestNumberText(0.1 + 0.2), "0.30000000000000004");
  EXPECT_EQ(env::ShortestNumberText(1e20), "1e+20");
}
