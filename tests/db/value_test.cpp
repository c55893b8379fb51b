/*
 * Checks how a database field turns null, text, numbers, dates and date-times into text, a float
 * or an integer, and which error it raises for text that is no number. The first test runs a table
 * of values through the conversions; the second pins the message, which names both the value and
 * the field.
 */
#include "platform/db/error.h"
#include "platform/db/value.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono;

TEST(Field, ConvertsEachKindOfValue) {
  const env::Date day{2024y, March, 5d};
  struct Case {
    db::Value value;
    std::string text;
    double number;
  };
  // A date reads as a count of days, with the time as a fraction of 86400 seconds: 13:04:09 is
  // 47049 seconds, about 0.5446 of a day. Text keeps its blanks and comma in AsString, while
  // AsFloat skips the blanks and takes the comma as decimal mark.
  const Case cases[] = {
      {std::monostate{}, "", 0},
      {std::string("12"), "12", 12},
      {std::string(" 2,5 "), " 2,5 ", 2.5},
      {std::int64_t{-7}, "-7", -7},
      {0.75, "0.75", 0.75},
      {day, "05/03/2024", 45356},
      {env::AtMidnight(day), "05/03/2024", 45356},
      {env::AtMidnight(day) + hours{13} + minutes{4} + seconds{9}, "05/03/2024 13:04:09",
       45356 + (13 * 3600 + 4 * 60 + 9) / 86400.0},
  };
  for (const Case& c : cases) {
    const db::Field f("F", c.value);
    EXPECT_EQ(f.AsString(), c.text);
    EXPECT_DOUBLE_EQ(f.AsFloat(), c.number) << c.text;
  }
  EXPECT_TRUE(db::Field("F", std::monostate{}).IsNull());
  EXPECT_EQ(db::Field("F", std::monostate{}).AsInteger(), 0);
  EXPECT_EQ(db::Field("F", std::string(" 42 ")).AsInteger(), 42);
  // The half goes to 3, not to the even neighbour 2.
  EXPECT_EQ(db::Field("F", 2.5).AsInteger(), 3);  // rounded, as the toolkit does
}

TEST(Field, TextThatIsNoNumberNamesValueAndField) {
  const db::Field f("FILIAL", std::string("x1"));
  try {
    f.AsInteger();
    FAIL() << "no error";
  } catch (const db::Error& e) {
    EXPECT_STREQ(e.what(), "'x1' não é um valor inteiro válido (campo FILIAL)");
    EXPECT_EQ(e.GetKind(), db::Error::Kind::Misuse);
  }
  try {
    db::Field("QUANT", std::string("+-5")).AsFloat();
    FAIL() << "no error";
  } catch (const db::Error& e) {
    EXPECT_STREQ(e.what(), "'+-5' não é um valor numérico válido (campo QUANT)");
    EXPECT_EQ(e.GetKind(), db::Error::Kind::Misuse);
  }
  // Empty text is an error, unlike null, which reads as 0. Blanks may surround the digits but not
  // part them.
  for (const char* bad : {"", "+-5", "5 5"})
    EXPECT_THROW(db::Field("F", std::string(bad)).AsInteger(), std::runtime_error) << bad;
}

}  // namespace
