#include "replenishment/stock/text_keyed_map.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>

namespace {

using replenishment::TextKeyedMap;
using namespace std::string_literals;

// Keys that differ only in letter case, a byte past a shared prefix, an
// embedded NUL or by being empty are keys of their own; the first value of
// a key stays.
TEST(TextKeyedMap, EveryKeyOfItsOwnAndTheFirstValueKept) {
  TextKeyedMap<double> map;
  const std::pair<std::string, double> added[] = {
      {"P1\x1fM\x1f" "3", 1}, {"p1\x1fM\x1f" "3", 2}, {"P1\x1fM\x1f" "35", 3}, {"", 4},
      {"a\0b"s, 5},           {"a", 6},                {"Calça", 7}};
  for (const auto& [key, value] : added) EXPECT_TRUE(map.TryAdd(key, value)) << key;
  EXPECT_FALSE(map.TryAdd("P1\x1fM\x1f" "3", 99));
  EXPECT_FALSE(map.TryAdd("", 99));
  EXPECT_EQ(map.Size(), 7u);
  for (const auto& [key, value] : added) {
    const double* found = map.Find(key);
    ASSERT_NE(found, nullptr) << key;
    EXPECT_EQ(*found, value) << key;
  }
  for (const std::string& missing : {"P1\x1fM"s, "a\0"s, "b"s, "Calca"s}) {
    EXPECT_EQ(map.Find(missing), nullptr) << missing;
  }
}

// Many keys through several growths of the table: each found with its
// first value, none that was not added, as a standard map keeps them.
TEST(TextKeyedMap, KeepsEveryKeyThroughItsGrowths) {
  TextKeyedMap<int> map;
  std::unordered_map<std::string, int> expected;
  for (int i = 0; i < 20000; ++i) {
    const std::string key = "K" + std::to_string(i % 15000);  // the last 5000 are repeats
    const bool added = expected.emplace(key, i).second;
    EXPECT_EQ(map.TryAdd(key, i), added) << key;
  }
  EXPECT_EQ(map.Size(), expected.size());
  for (const auto& [key, value] : expected) {
    const int* found = map.Find(key);
    ASSERT_NE(found, nullptr) << key;
    EXPECT_EQ(*found, value) << key;
  }
  for (int i = 15000; i < 16000; ++i) EXPECT_EQ(map.Find("K" + std::to_string(i)), nullptr);
}

TEST(TextKeyedMap, EmptyAndClearedFindNothingAndTakeKeysAgain) {
  TextKeyedMap<int> map;
  EXPECT_EQ(map.Find(""), nullptr);
  EXPECT_EQ(map.Find("x"), nullptr);
  for (int i = 0; i < 100; ++i) map.TryAdd(std::to_string(i), i);
  map.Clear();
  EXPECT_EQ(map.Size(), 0u);
  EXPECT_EQ(map.Find("7"), nullptr);
  EXPECT_TRUE(map.TryAdd("7", 70));
  ASSERT_NE(map.Find("7"), nullptr);
  EXPECT_EQ(*map.Find("7"), 70);
  EXPECT_EQ(map.Find("8"), nullptr);
}

}  // namespace
