#include "platform/env/numbers.h"

#include <gtest/gtest.h>

namespace {

TEST(Numbers, WholeNumbersSpelledExactly) {
  EXPECT_EQ(env::ParseWholeNumber("42"), 42);
  EXPECT_EQ(env::ParseWholeNumber("-7"), -7);
  EXPECT_EQ(env::ParseWholeNumber("007"), 7);
  EXPECT_EQ(env::ParseWholeNumber("99999999999"), 99999999999);
  for (const char* bad : {"", " 1", "1 ", "+1", "1.5", "12a", "99999999999999999999"}) {
    EXPECT_FALSE(env::ParseWholeNumber(bad).has_value()) << bad;
  }
  EXPECT_EQ(env::ParseInt32("2147483647"), 2147483647);
  EXPECT_FALSE(env::ParseInt32("2147483648").has_value());
  EXPECT_FALSE(env::ParseInt32("99999999999").has_value());
}

}  // namespace
