// Text encoding at the edges: the program holds UTF-8; files, scrambled texts
// and database connections outside speak Windows-1252.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace env {

// One character read from a UTF-8 text.
struct Utf8Char {
  char32_t code = 0;      // U+FFFD when malformed
  std::size_t bytes = 1;  // taken from the text; 1 when malformed
  bool valid = true;
};

// Decodes the character at text[pos] (pos < text.size()). A byte that does
// not start a well-formed sequence (a stray continuation, a truncated or
// overlong form, a surrogate, above U+10FFFF) is malformed and taken alone,
// so the next call resumes at the following byte. Every reader of UTF-8 in
// the program decodes through this one rule.
Utf8Char DecodeUtf8(std::string_view text, std::size_t pos);

// UTF-8 to Windows-1252. A character that Windows-1252 cannot hold becomes
// "?" (one per character); nothing is dropped. Invalid UTF-8 bytes also
// become "?".
std::string Utf8ToCp1252(std::string_view utf8);

// The first character of a UTF-8 text that Windows-1252 cannot hold (the
// character itself, or the malformed bytes), or empty when it holds them all:
// where a text must reach the other side as it is, a "?" in its place would
// be another text.
std::string FirstNotInCp1252(std::string_view utf8);

// Windows-1252 to UTF-8. The five bytes that Windows-1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) become "?".
std::string Cp1252ToUtf8(std::string_view cp1252);

// Whether text is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(std::string_view text);

// The text of a file a user may have saved either way: with a UTF-8
// byte-order mark it is UTF-8 (the mark dropped, a malformed sequence
// becoming "?"); without one it is UTF-8 when it is valid UTF-8 holding a
// byte above 127, else Windows-1252, the files' own encoding.
std::string TextFileToUtf8(std::string_view bytes);

// Number of characters (code points) of a UTF-8 text.
std::size_t Utf8Length(std::string_view utf8);

// Whether every byte is plain ASCII (below 0x80): such a text is the same
// in UTF-8 and in Windows-1252, and one byte is one character. Eight bytes
// at a time and inline: it runs on every text field read and printed.
inline bool IsAscii(std::string_view bytes) {
  std::uint64_t seen = 0;
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes.data() + i, sizeof word);
    seen |= word;
  }
  for (; i < bytes.size(); ++i) seen |= static_cast<unsigned char>(bytes[i]);
  return (seen & 0x8080808080808080ULL) == 0;
}

// The first max_chars characters of a UTF-8 text (never splits a character).
std::string Utf8Prefix(std::string_view utf8, std::size_t max_chars);

// Upper-cases ASCII letters and the Latin-1 letters of Windows-1252 in a
// UTF-8 text, for comparisons that ignore letter case.
std::string Utf8Upper(std::string_view utf8);
// The same, appended to out (a key built of several texts).
void AppendUtf8Upper(std::string& out, std::string_view utf8);

}  // namespace env
