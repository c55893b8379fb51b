// Digests of bytes, as lower-case hexadecimal text.
#pragma once

#include <string>
#include <string_view>

namespace env {

// The SHA-256 of the bytes: 64 hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);

}  // namespace env
