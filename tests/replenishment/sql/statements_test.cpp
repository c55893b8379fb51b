/*
 * Checks that a calendar date becomes a quoted month/day/year SQL literal with month and day
 * padded to two digits: 5 March 2024 gives '03/05/2024'.
 */
#include "replenishment/sql/statements.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::year;

TEST(SqlDateText, MonthDayYearLiteralFromTheDateItself) {
  EXPECT_EQ(replenishment::sql::SqlDateText(year{2023} / 12 / 31), "'12/31/2023'");
  EXPECT_EQ(replenishment::sql::SqlDateText(year{2024} / 2 / 1), "'02/01/2024'");
  EXPECT_EQ(replenishment::sql::SqlDateText(year{2024} / 1 / 31), "'01/31/2024'");
  EXPECT_EQ(replenishment::sql::SqlDateText(year{2024} / 3 / 5), "'03/05/2024'");
}

}  // namespace
