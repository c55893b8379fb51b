// The system's short-text scrambling, in which the customer number and the
// central directory's credentials are stored: a key digit, then each
// character's Windows-1252 code shifted up by key × factor, modulo 256.
#pragma once

#include <random>
#include <string>
#include <string_view>

namespace env {
class Settings;
}

namespace directory {

// The factor of this installation's stored texts; [directory] factor
// overrides it so that an installation can match the factor its stored
// numbers were scrambled with.
inline constexpr int kDefaultScrambleFactor = 7;
int ScrambleFactor(const env::Settings& settings);

// Decodes stored (UTF-8) text: a first character that is not a digit counts
// as key 0; empty and one-character texts give "". Plain bytes that
// Windows-1252 leaves undefined come back as "?".
std::string Unscramble(std::string_view stored, int factor);

// Encodes plain (UTF-8) text with key (0..9). Throws when a character
// cannot be held in Windows-1252.
std::string Scramble(std::string_view plain, int key, int factor);

// Encodes with a random key among those whose result can be stored as a
// settings value or a catalogue comment: printable ASCII where some key
// gives it, else printable Windows-1252, and no blank at the end. Throws
// when no key gives such a text.
std::string ScrambleForStorage(std::string_view plain, int factor, std::mt19937& random);

}  // namespace directory
