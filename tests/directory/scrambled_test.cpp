#include "directory/scrambled.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/env/encoding.h"
#include "platform/env/settings.h"

namespace {

using directory::Scramble;
using directory::Unscramble;

// Builds a stored text from its key character and Windows-1252 codes.
std::string Stored(char key, std::initializer_list<int> codes) {
  std::string bytes(1, key);
  for (const int c : codes) bytes += static_cast<char>(c);
  return env::Cp1252ToUtf8(bytes);
}

TEST(Scrambled, DecodesByTheKeyDigitWithWrapAround) {
  const int f = 7;
  struct Case {
    std::string stored;
    std::string plain;
  };
  const Case cases[] = {
      // key 3: each code minus 21
      {Stored('3', {'1' + 21, '2' + 21, '3' + 21}), "123"},
      // key 9: minus 63, wrapping below 0 to the top of the 8-bit range
      // (0x20 - 63 = -31, which is 225, "á")
      {Stored('9', {0x6F, 0x20, 0x41}), "0á\x02"},
      // key 0 and a first character that is no digit leave the rest as it is
      {"0004217", "004217"},
      {"X004217", "004217"},
      {"", ""},
      {"5", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Unscramble(c.stored, f), c.plain) << c.stored;
}

TEST(Scrambled, EncodeThenDecodeGivesTheInputForEveryKey) {
  const std::string texts[] = {"004217", "ROOT", "senha ç", "", "9"};
  for (const int factor : {7, 13, 200}) {
    for (int key = 0; key <= 9; ++key) {
      for (const std::string& text : texts) {
        std::string stored;
        try {
          stored = Scramble(text, key, factor);
        } catch (const std::runtime_error&) {
          continue;  // this key lands on a byte Windows-1252 cannot hold
        }
        EXPECT_EQ(env::Utf8Length(stored), env::Utf8Length(text) + 1);
        EXPECT_EQ(stored.front(), static_cast<char>('0' + key));
        EXPECT_EQ(Unscramble(stored, factor), text) << key << " " << factor;
      }
    }
  }
}

TEST(Scrambled, StorageFormHasPrintableCharactersAndVariesItsKey) {
  std::mt19937 random(42);
  std::set<char> keys;
  for (int i = 0; i < 50; ++i) {
    const std::string stored = directory::ScrambleForStorage("004217", 7, random);
    keys.insert(stored.front());
    const std::string bytes = env::Utf8ToCp1252(stored);
    for (const char c : bytes) EXPECT_GE(static_cast<unsigned char>(c), 0x20);
    EXPECT_NE(bytes.back(), ' ');
    EXPECT_EQ(Unscramble(stored, 7), "004217");
  }
  EXPECT_GT(keys.size(), 3u);
}

TEST(Scrambled, FactorComesFromTheSettings) {
  EXPECT_EQ(directory::ScrambleFactor(env::Settings{}), directory::kDefaultScrambleFactor);
  EXPECT_EQ(directory::ScrambleFactor(env::Settings::FromText("[directory]\nfactor = 13\n")), 13);
  EXPECT_THROW(directory::ScrambleFactor(env::Settings::FromText("[directory]\nfactor = x\n")),
               std::runtime_error);
}

}  // namespace
