// Texts in the order a Brazilian reader expects and searched as one types:
// letters compare first without their accents and letter case ("algodão"
// and "Algodao" are the same word), then by accent (none first), then by
// case (lower first).
#pragma once

#include <string>
#include <string_view>

namespace env {

// A key of a UTF-8 text whose byte order is that order: compare two keys
// with < (or std::string::compare) to compare their texts.
std::string CollationKey(std::string_view utf8);

// The text with the accents of the Latin letters dropped and lower-cased,
// so that a fold of a search contained in the fold of a text finds it.
std::string SearchFold(std::string_view utf8);

}  // namespace env
