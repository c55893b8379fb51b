/*
 * Encodes and decodes short texts by shifting their Windows-1252 bytes by key × factor, with the
 * key carried as the leading digit. Text enters and leaves as UTF-8 and is converted around the
 * shift. Decoding needs the same factor as encoding, since only the key travels with the text. The
 * storage variant tries the ten keys first and then encodes with one that gives a storable result.
 */
#include "directory/scrambled.h"

#include <stdexcept>
#include <vector>

#include "platform/env/encoding.h"
#include "platform/env/numbers.h"
#include "platform/env/settings.h"

namespace directory {
namespace {

std::string ShiftBytes(std::string_view bytes, int shift) {
  std::string out(bytes);
  for (char& c : out) {
    const int code = static_cast<unsigned char>(c);
    // The second + 256 and % 256 bring a negative remainder back into 0..255: code 48 shifted by
    // -63 gives -15, then 241.
    c = static_cast<char>(static_cast<unsigned char>(((code + shift) % 256 + 256) % 256));
  }
  return out;
}

// ascii_only: every byte printable ASCII, so the text survives any editor
// and terminal; otherwise printable Windows-1252.
bool Storable(std::string_view cp1252, bool ascii_only) {
  for (const char c : cp1252) {
    const int b = static_cast<unsigned char>(c);
    const bool undefined = b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D;
    if (b < 0x20 || b == 0x7F || undefined || b == 0xA0) return false;
    if (ascii_only && b > 0x7E) return false;
  }
  return !cp1252.empty() && cp1252.back() != ' ';
}

}  // namespace

int ScrambleFactor(const env::Settings& settings) {
  const auto text = settings.Get("directory", "factor");
  // An absent or empty setting means the default; text that is not a number throws instead of
  // falling back, as a wrong factor would decode to wrong text.
  if (!text || text->empty()) return kDefaultScrambleFactor;
  const auto factor = env::ParseInt32(*text);
  if (!factor) throw std::runtime_error("Configuração [directory] factor inválida: " + *text);
  return *factor;
}

std::string Unscramble(std::string_view stored, int factor) {
  const std::string bytes = env::Utf8ToCp1252(stored);
  if (bytes.size() < 2) return "";
  const int key = bytes[0] >= '0' && bytes[0] <= '9' ? bytes[0] - '0' : 0;
  // With factor 7, "3V" has key 3 and shift -21, so V (86) becomes A (65).
  return env::Cp1252ToUtf8(ShiftBytes(std::string_view(bytes).substr(1), -key * factor));
}

std::string Scramble(std::string_view plain, int key, int factor) {
  if (key < 0 || key > 9) throw std::invalid_argument("chave deve ser um dígito");
  const std::string bytes = env::Utf8ToCp1252(plain);
  // A character outside Windows-1252 does not survive the round trip, which is how it is detected.
  if (env::Cp1252ToUtf8(bytes) != plain) {
    throw std::runtime_error("O texto tem caracteres que não cabem em Windows-1252.");
  }
  const std::string shifted = ShiftBytes(bytes, key * factor);
  // These five codes have no character in Windows-1252, so the shifted text could not be converted
  // to UTF-8 and back.
  for (const char c : shifted) {
    const int b = static_cast<unsigned char>(c);
    if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) {
      throw std::runtime_error("Com esta chave o texto embaralhado não cabe em Windows-1252.");
    }
  }
  return env::Cp1252ToUtf8(std::string(1, static_cast<char>('0' + key)) + shifted);
}

std::string ScrambleForStorage(std::string_view plain, int factor, std::mt19937& random) {
  const std::string bytes = env::Utf8ToCp1252(plain);
  std::vector<int> keys;
  // Printable ASCII is tried with all ten keys first; the wider set is tried only when none fits.
  for (const bool ascii_only : {true, false}) {
    for (int key = 0; key <= 9; ++key) {
      if (Storable(ShiftBytes(bytes, key * factor), ascii_only)) keys.push_back(key);
    }
    if (!keys.empty()) break;
  }
  // Empty text ends here too, since Storable refuses it for every key. The check also keeps size()
  // - 1 below from wrapping.
  if (keys.empty()) {
    throw std::runtime_error("Nenhuma chave dá um texto embaralhado que se possa guardar.");
  }
  std::uniform_int_distribution<std::size_t> pick(0, keys.size() - 1);
  return Scramble(plain, keys[pick(random)], factor);
}

}  // namespace directory
