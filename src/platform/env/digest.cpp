/*
 * Hashes the bytes in one OpenSSL call and spells the binary digest as two hexadecimal digits per
 * byte, throwing when OpenSSL reports failure.
 */
#include "platform/env/digest.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace env {

std::string Sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("Não foi possível calcular o SHA-256.");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * size);
  for (unsigned int i = 0; i < size; ++i) {
    // High four bits first: byte 0xA5 gives "a5".
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0x0F];
  }
  return text;
}

}  // namespace env
