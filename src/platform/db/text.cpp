#include "platform/db/text.h"

#include <algorithm>

#include "platform/env/encoding.h"

namespace db::text {

// Compared in place, letter case aside, without making an upper-case copy of
// the name.
bool PassesThrough(std::string_view charset) {
  auto is = [&](std::string_view name) {
    if (charset.size() != name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
      const char c = charset[i];
      if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != name[i]) return false;
    }
    return true;
  };
  return is("UTF8") || is("UTF-8") || is("UNICODE_FSS");
}

void FromCp1252Into(std::string_view bytes, std::string& out) {
  if (env::IsAscii(bytes)) {
    out.assign(bytes);
  } else {
    out = env::Cp1252ToUtf8(bytes);
  }
}

std::string ToWire(std::string_view utf8, std::string_view charset) {
  return PassesThrough(charset) ? std::string(utf8) : env::Utf8ToCp1252(utf8);
}

bool Holds(std::string_view utf8, std::string_view charset) {
  return PassesThrough(charset) || env::FirstNotInCp1252(utf8).empty();
}

std::string FromWire(std::string_view bytes, std::string_view charset) {
  return PassesThrough(charset) ? std::string(bytes) : env::Cp1252ToUtf8(bytes);
}

std::string AsUtf8(std::string_view message) {
  return env::IsValidUtf8(message) ? std::string(message) : env::Cp1252ToUtf8(message);
}

// An empty secret returns early, since find would match it at every position and the loop would
// never end. The search resumes after the three asterisks just written, so a secret of "*" turns
// "a*b" into "a***b" and stops.
std::string Scrub(std::string message, const std::string& secret) {
  if (secret.empty()) return message;
  for (std::size_t at = message.find(secret); at != std::string::npos;
       at = message.find(secret, at + 3))
    message.replace(at, secret.size(), "***");
  return message;
}

}  // namespace db::text
