// Text conversions shared by the Firebird and ODBC layers (internal).
#pragma once

#include <string>
#include <string_view>

namespace db::text {

// UTF-8 to the bytes of the connection's character set and back. UTF8 and
// UNICODE_FSS pass through; every other set is taken as Windows-1252.
std::string ToWire(std::string_view utf8, std::string_view charset);
std::string FromWire(std::string_view bytes, std::string_view charset);
// Whether the set's bytes are UTF-8 already.
bool PassesThrough(std::string_view charset);
// FromWire of a Windows-1252 text into out, reusing its room (a row's
// fields read again for every row).
void FromCp1252Into(std::string_view bytes, std::string& out);
// Whether ToWire gives the text itself, not a "?" in place of a character.
bool Holds(std::string_view utf8, std::string_view charset);

// A client's message as UTF-8: kept when it is valid UTF-8, else read as
// Windows-1252.
std::string AsUtf8(std::string_view message);

// The message with every occurrence of secret masked.
std::string Scrub(std::string message, const std::string& secret);

}  // namespace db::text
