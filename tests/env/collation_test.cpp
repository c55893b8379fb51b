#include "platform/env/collation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Sorted(std::vector<std::string> texts) {
  std::ranges::sort(texts, [](const std::string& a, const std::string& b) {
    return env::CollationKey(a) < env::CollationKey(b);
  });
  return texts;
}

// Each list in the order a Brazilian reader expects; a byte sort of UTF-8
// gets every one wrong (upper case before lower, accented letters last).
TEST(Collation, KeysSortAsAReaderExpects) {
  const std::vector<std::vector<std::string>> orders = {
      {"Âmbar", "Azul", "vermelho"},
      {"caça", "cachorro", "Camisa", "camiseta"},  // ç is a c; a shorter word first
      // The same letters: no accent first, then by accent; lower case first.
      {"acao", "Acao", "açao", "ação", "Ação"},
      {"e", "é", "è", "ê", "ë"},
      {"oe", "Œ", "ss", "ß", "ssa"},  // ligatures as their letters
  };
  for (const auto& order : orders) {
    std::vector<std::string> shuffled(order.rbegin(), order.rend());
    EXPECT_EQ(Sorted(shuffled), order);
  }
  EXPECT_EQ(env::CollationKey("Ação"), env::CollationKey("Ação"));
  EXPECT_NE(env::CollationKey("ação"), env::CollationKey("Ação"));
}

TEST(Collation, SearchFoldDropsAccentsAndCase) {
  EXPECT_EQ(env::SearchFold("AÇÃO Ñandú Œuvre Straße Ÿ"), "acao nandu oeuvre strasse y");
  EXPECT_EQ(env::SearchFold("Algodão"), env::SearchFold("ALGODAO"));
  EXPECT_THAT(env::SearchFold("Calça Reposição"), testing::HasSubstr(env::SearchFold("ÇÃ")));
  // Characters outside the code page's letters stay as they are.
  EXPECT_EQ(env::SearchFold("€ 漢 Ω"), "€ 漢 Ω");
}

// Malformed bytes compare as themselves; an overlong form of "A" is no "a".
TEST(Collation, MalformedBytesStandForThemselves) {
  const std::string cases[] = {"x\xFFy", "\xC3", "\xE0\x81\x81", "\xED\xA0\x80"};
  for (const std::string& bytes : cases) {
    EXPECT_EQ(env::SearchFold(bytes), bytes);
  }
  EXPECT_EQ(Sorted({"b", "\xE0\x81\x81", "a"}),
            (std::vector<std::string>{"a", "b", "\xE0\x81\x81"}));
}

}  // namespace
