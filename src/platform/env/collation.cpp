#include "platform/env/collation.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "platform/env/encoding.h"

namespace env {
namespace {

// Accent classes in the order words that differ only by them sort.
enum Accent : std::uint8_t {
  kNone = 1,
  kAcute,
  kGrave,
  kCircumflex,
  kCaron,
  kRing,
  kDiaeresis,
  kTilde,
  kCedilla,
  kOther,  // stroke, ligature, other letters
};

struct Letter {
  const char* base;  // one or two lower-case ASCII letters
  std::uint8_t accent;
};

// U+00C0 to U+00FF; upper case below U+00DF. A null base is no letter.
constexpr Letter kLatin1[64] = {
    {"a", kGrave},      {"a", kAcute}, {"a", kCircumflex}, {"a", kTilde},       // À Á Â Ã
    {"a", kDiaeresis},  {"a", kRing},  {"ae", kOther},     {"c", kCedilla},     // Ä Å Æ Ç
    {"e", kGrave},      {"e", kAcute}, {"e", kCircumflex}, {"e", kDiaeresis},   // È É Ê Ë
    {"i", kGrave},      {"i", kAcute}, {"i", kCircumflex}, {"i", kDiaeresis},   // Ì Í Î Ï
    {"d", kOther},      {"n", kTilde}, {"o", kGrave},      {"o", kAcute},       // Ð Ñ Ò Ó
    {"o", kCircumflex}, {"o", kTilde}, {"o", kDiaeresis},  {nullptr, 0},        // Ô Õ Ö ×
    {"o", kOther},      {"u", kGrave}, {"u", kAcute},      {"u", kCircumflex},  // Ø Ù Ú Û
    {"u", kDiaeresis},  {"y", kAcute}, {"th", kOther},     {"ss", kOther},      // Ü Ý Þ ß
    {"a", kGrave},      {"a", kAcute}, {"a", kCircumflex}, {"a", kTilde},       // à á â ã
    {"a", kDiaeresis},  {"a", kRing},  {"ae", kOther},     {"c", kCedilla},     // ä å æ ç
    {"e", kGrave},      {"e", kAcute}, {"e", kCircumflex}, {"e", kDiaeresis},   // è é ê ë
    {"i", kGrave},      {"i", kAcute}, {"i", kCircumflex}, {"i", kDiaeresis},   // ì í î ï
    {"d", kOther},      {"n", kTilde}, {"o", kGrave},      {"o", kAcute},       // ð ñ ò ó
    {"o", kCircumflex}, {"o", kTilde}, {"o", kDiaeresis},  {nullptr, 0},        // ô õ ö ÷
    {"o", kOther},      {"u", kGrave}, {"u", kAcute},      {"u", kCircumflex},  // ø ù ú û
    {"u", kDiaeresis},  {"y", kAcute}, {"th", kOther},     {"y", kDiaeresis},   // ü ý þ ÿ
};

// The other letters Windows-1252 holds: Œ œ Š š Ž ž Ÿ.
struct OtherLetter {
  char32_t code;
  Letter letter;
  bool upper;
};
constexpr OtherLetter kOthers[] = {
    {0x152, {"oe", kOther}, true},    {0x153, {"oe", kOther}, false}, {0x160, {"s", kCaron}, true},
    {0x161, {"s", kCaron}, false},    {0x17D, {"z", kCaron}, true},   {0x17E, {"z", kCaron}, false},
    {0x178, {"y", kDiaeresis}, true},
};

// Appends, per byte of the primary form, its accent and case weights.
template <bool kWithWeights>
void Fold(std::string_view text, std::string& primary, std::string* accents, std::string* cases) {
  primary.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const Utf8Char decoded = DecodeUtf8(text, i);
    i += decoded.bytes;
    // A malformed byte is compared as it stands (below).
    const char32_t c = decoded.valid ? decoded.code : 0xFFFD;
    std::string_view base;
    std::uint8_t accent = kNone;
    bool upper = false;
    Letter letter{};
    char ascii[2] = {};
    if (c < 0x80) {
      const char b = static_cast<char>(c);
      upper = b >= 'A' && b <= 'Z';
      ascii[0] = upper ? static_cast<char>(b - 'A' + 'a') : (b == '\0' ? '\x01' : b);
      base = std::string_view(ascii, 1);
    } else if (c >= 0xC0 && c <= 0xFF && kLatin1[c - 0xC0].base) {
      letter = kLatin1[c - 0xC0];
      upper = c < 0xDF;
      base = letter.base;
      accent = letter.accent;
    } else if (const auto* other = std::find_if(std::begin(kOthers), std::end(kOthers),
                                                [c](const OtherLetter& o) { return o.code == c; });
               other != std::end(kOthers)) {
      base = other->letter.base;
      accent = other->letter.accent;
      upper = other->upper;
    } else {
      base = text.substr(at, i - at);  // compared as it stands
    }
    primary.append(base);
    if constexpr (kWithWeights) {
      accents->append(base.size(), static_cast<char>(accent));
      cases->append(base.size(), static_cast<char>(upper ? 2 : 1));
    }
  }
}

}  // namespace

std::string CollationKey(std::string_view utf8) {
  std::string key;
  std::string accents;
  std::string cases;
  Fold<true>(utf8, key, &accents, &cases);
  // A shorter primary form sorts first: the separator is below every weight.
  key.reserve(key.size() + accents.size() + cases.size() + 2);
  key.push_back('\0');
  key.append(accents);
  key.push_back('\0');
  key.append(cases);
  return key;
}

std::string SearchFold(std::string_view utf8) {
  std::string folded;
  Fold<false>(utf8, folded, nullptr, nullptr);
  return folded;
}

}  // namespace env
