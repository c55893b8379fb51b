#include "replenishment/screen/saved_choices.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;

// The branch and sale-type lines keep their decimal digits in order,
// whatever surrounds them; a line without digits reads as no choice.
TEST(SavedChoicesFile, TheNumberLinesAreTheirDigits) {
  struct Case {
    const char* line;
    std::optional<std::int32_t> number;
  };
  const Case cases[] = {{"", std::nullopt},   {"   ", std::nullopt}, {"abc", std::nullopt},
                        {" 12a3 ", 123},      {"007", 7},           {"-1,5", 15},
                        {"n\xBA 4", 4}};  // "nº 4" in Windows-1252
  char folder[] = "/tmp/rep-saved-choices-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const fs::path file = fs::path(folder) / replenishment::kSavedChoicesFile;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        << c.line << "\r\nS\r\n" << c.line << "\r\n";
    const auto choices = replenishment::ReadSavedChoices(file);
    ASSERT_TRUE(choices);
    EXPECT_EQ(choices->empresa, c.number);
    EXPECT_TRUE(choices->deduct_shipped);
    EXPECT_EQ(choices->tipo, c.number);
  }
  fs::remove_all(folder);
}

}  // namespace
