/*
 * Runs ui::StringToColor over colour names in any letter case and over decimal, $ and 0x numbers,
 * then over text it must refuse. The expected values keep red in the lowest byte, so CLRED is
 * 0x0000FF.
 */
#include "platform/format/colours.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(StringToColor, ToolkitNamesAndNumbers) {
  const std::pair<const char*, std::int32_t> cases[] = {
      {"clYellow", 0x00FFFF},
      {"CLRED", 0x0000FF},
      {"clmoneygreen", 0xC0DCC0},
      {"clBtnFace", static_cast<std::int32_t>(0x8000000Fu)},
      {"15461355", 15461355},
      {"$EBEBEB", 0xEBEBEB},
      {"0xff", 255},
      {"-1", -1},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(ui::StringToColor(text), value) << text;
  // "$" has no digits, and the last two do not fit in 32 bits; each must throw, never wrap.
  for (const char* bad : {"", "clNaoExiste", "12a", "$", "$1FFFFFFFF", "99999999999"}) {
    try {
      ui::StringToColor(bad);
      ADD_FAILURE() << bad;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "'" + std::string(bad) + "' não é um valor inteiro válido");
    }
  }
}

}  // namespace
