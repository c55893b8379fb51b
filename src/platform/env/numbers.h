// Whole numbers typed by users or read from settings and directories.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace env {

// The whole number that text spells exactly (an optional "-", then decimal
// digits, nothing around them); nullopt for anything else, an empty text and
// a number that does not fit included.
std::optional<std::int64_t> ParseWholeNumber(std::string_view text);
// The same, for numbers that must fit 32 bits (the toolkit's integer fields).
std::optional<std::int32_t> ParseInt32(std::string_view text);

}  // namespace env
