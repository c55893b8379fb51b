// Colour names as the screen's toolkit reads them.
#pragma once

#include <cstdint>
#include <string_view>

namespace ui {

// A colour value (red in the lowest byte, then green, then blue) from one of
// the toolkit's colour names ("clRed", "clMoneyGreen", "clBtnFace"; letter
// case does not count) or from a whole number, decimal or hexadecimal after
// "$" or "0x". System colour names give the toolkit's system colour numbers
// (0x80000000 plus the index). Anything else throws "'text' não é um valor
// inteiro válido".
std::int32_t StringToColor(std::string_view text);

}  // namespace ui
