#include "platform/env/encoding.h"

#include <gtest/gtest.h>

namespace {

TEST(Encoding, RoundTripsEveryDefinedWindows1252Byte) {
  for (int b = 1; b < 256; ++b) {
    if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) continue;
    const std::string byte(1, static_cast<char>(b));
    EXPECT_EQ(env::Utf8ToCp1252(env::Cp1252ToUtf8(byte)), byte) << "byte " << b;
  }
}

TEST(Encoding, KnownCharacters) {
  struct Case {
    std::string utf8;
    std::string cp1252;
  };
  const Case cases[] = {
      {"Reposição", "Reposi\xE7\xE3o"},
      {"€ – “x”", "\x80 \x96 \x93x\x94"},
      {"Orç.Venda", "Or\xE7.Venda"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(env::Utf8ToCp1252(c.utf8), c.cp1252) << c.utf8;
    EXPECT_EQ(env::Cp1252ToUtf8(c.cp1252), c.utf8) << c.utf8;
  }
}

TEST(Encoding, UnrepresentableBecomesQuestionMarkNeverDropped) {
  // Greek, a CJK character, an emoji, invalid UTF-8 and a truncated sequence.
  EXPECT_EQ(env::Utf8ToCp1252("a\xCE\xA9"
                              "b"),
            "a?b");
  EXPECT_EQ(env::Utf8ToCp1252("\xE4\xB8\xAD|\xF0\x9F\x98\x80|"), "?|?|");
  EXPECT_EQ(env::Utf8ToCp1252("x\xFFy"), "x?y");
  EXPECT_EQ(env::Utf8ToCp1252("z\xC3"), "z?");
  EXPECT_EQ(env::Cp1252ToUtf8("a\x81\x9D"
                              "b"),
            "a??b");
}

// Exactly what the conversion holds as itself: every character a byte of
// the code page stands for, and nothing that would come back as "?".
TEST(Encoding, FirstNotInCp1252AgreesWithTheConversion) {
  for (int b = 1; b < 256; ++b) {
    if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) continue;
    EXPECT_EQ(env::FirstNotInCp1252(env::Cp1252ToUtf8(std::string(1, static_cast<char>(b)))), "")
        << "byte " << b;
  }
  struct Case {
    std::string text, first;
  };
  const Case cases[] = {
      {"Reposição € Š ž Ÿ", ""},
      {"E\xC2\x81x", "\xC2\x81"},             // a C1 control, no character of the code page
      {"a\xCE\xA9\xF0\x9F\x9B\x92", "\xCE\xA9"},  // the first of two
      {"E漢", "漢"},
      {"x\xFFy", "\xFF"},  // malformed: the byte itself
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},  // U+FFFD is no character of the code page either
  };
  for (const Case& c : cases) {
    EXPECT_EQ(env::FirstNotInCp1252(c.text), c.first) << c.text;
    EXPECT_EQ(c.first.empty(), env::Utf8ToCp1252(c.text).find('?') == std::string::npos) << c.text;
  }
}

TEST(Encoding, LongTextsConvertWhole) {
  std::string utf8;
  for (int i = 0; i < 5000; ++i) utf8 += "ção€";
  const std::string cp = env::Utf8ToCp1252(utf8);
  EXPECT_EQ(cp.size(), 20000u);
  EXPECT_EQ(env::Cp1252ToUtf8(cp), utf8);
}

TEST(Encoding, CharacterCountsAndPrefixes) {
  EXPECT_EQ(env::Utf8Length("ação"), 4u);
  EXPECT_EQ(env::Utf8Prefix("ação", 2), "aç");
  EXPECT_EQ(env::Utf8Prefix("ação", 10), "ação");
  EXPECT_EQ(env::Utf8Prefix("€€€", 1), "€");
  EXPECT_EQ(env::Utf8Upper("camisa pólo ç ÿ œ"), "CAMISA PÓLO Ç Ÿ Œ");
}

TEST(Encoding, TextFilesAreUtf8WhenMarkedOrValidElseWindows1252) {
  struct Case {
    std::string bytes;
    std::string utf8;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBFS\xC3\xA3o Paulo", "São Paulo"},
      {"S\xE3o Paulo", "São Paulo"},
      // The mark alone, or a malformed byte after it.
      {"\xEF\xBB\xBF", ""},
      {"\xEF\xBB\xBFS\xE3o", "S?o"},
      // Without the mark: valid UTF-8 with a byte above 127 is UTF-8, and
      // anything else Windows-1252 (one byte that is no UTF-8 decides).
      {"S\xC3\xA3o Paulo", "São Paulo"},
      {"S\xC3\xA3o Jos\xE9", "SÃ£o José"},
      {"plain", "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(env::TextFileToUtf8(c.bytes), c.utf8) << c.bytes;
  EXPECT_TRUE(env::IsValidUtf8("São \xEF\xBF\xBD"));
  EXPECT_FALSE(env::IsValidUtf8("S\xE3o"));
  // Overlong forms, surrogates, bytes that start nothing, a cut sequence and
  // code points past U+10FFFF.
  for (const char* bad :
       {"\xC0\xAF", "\xE0\x80\xAF", "\xF0\x80\x80\xAF", "\xED\xA0\x80", "\xED\xBF\xBF", "\x80",
        "a\xBF"
        "b",
        "\xF8\x88\x80\x80\x80", "\xFF", "\xC3", "\xF4\x90\x80\x80"})
    EXPECT_FALSE(env::IsValidUtf8(bad)) << bad;
  EXPECT_TRUE(env::IsValidUtf8("\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF"));  // around them
  // Converted to Windows-1252, each of its bytes becomes "?".
  EXPECT_EQ(env::Utf8ToCp1252("a\xED\xA0\x80"
                              "b"),
            "a???b");
}

}  // namespace
