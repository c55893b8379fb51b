// Whole numbers typed by users or read from settings and directories.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace env {

// The whole number that text spells exactly (an optional "-", then decimal
// digits, nothing around them); nullopt for anything else, an empty text and
// a number that does not fit included.
std::optional<std::int64_t> ParseWholeNumber(std::string_view text);
// The same, for numbers that must fit 32 bits (the toolkit's integer fields).
std::optional<std::int32_t> ParseInt32(std::string_view text);

// The one reading of a number stored as text, shared by the in-memory
// tables, the database fields and the ODBC layer: blanks and control
// characters at either end are ignored (TrimBlanks), then one optional sign
// ("+" or "-") and the digits. "+-5", "5 5", "inf" and an empty text are no
// number; nor is one that does not fit.
std::optional<std::int64_t> WholeNumberInText(std::string_view text);
// The same, for the tables' 32-bit integer fields.
std::optional<std::int32_t> Int32InText(std::string_view text);
// The same for a number with decimals. "," stands for the decimal point in a
// text that has no ".": texts from databases use ".", texts typed by users
// ",". An exponent ("1e3") is read; a number too large for a double is not.
std::optional<double> DecimalNumberInText(std::string_view text);

// The shortest decimal text that reads back as value, with "." ("2.5",
// "-7", "1e+20"): the plain text of a number outside the screen's pictures.
std::string ShortestNumberText(double value);

}  // namespace env
