#include "platform/env/encoding.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace env {
namespace {

// A conversion descriptor, reused: opening one per call would dominate the
// cost of short texts.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(std::string("iconv não converte de ") + from + " para " + to);
    }
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts in; at a sequence that cannot be converted, calls skip(rest)
  // which returns how many input bytes to drop, and writes "?" instead.
  template <typename Skip>
  std::string Run(std::string_view in, Skip skip) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string out(in.size() * 3 + 4, '\0');
    char* src = const_cast<char*>(in.data());
    std::size_t src_left = in.size();
    char* dst = out.data();
    std::size_t dst_left = out.size();
    while (src_left > 0) {
      if (iconv(cd_, &src, &src_left, &dst, &dst_left) != static_cast<std::size_t>(-1)) break;
      if (errno == E2BIG) {
        const std::size_t used = out.size() - dst_left;
        out.resize(out.size() * 2);
        dst = out.data() + used;
        dst_left = out.size() - used;
        continue;
      }
      // EILSEQ or EINVAL: an unconvertible or truncated sequence.
      const std::size_t drop = std::min(src_left, skip(std::string_view(src, src_left)));
      src += drop;
      src_left -= drop;
      if (dst_left == 0) {
        const std::size_t used = out.size();
        out.resize(out.size() * 2);
        dst = out.data() + used;
        dst_left = out.size() - used;
      }
      *dst++ = '?';
      --dst_left;
    }
    out.resize(out.size() - dst_left);
    return out;
  }

 private:
  iconv_t cd_;
};

// The descriptors of one direction, lent to one caller at a time. Not
// thread_local: a thread-local object with a destructor keeps the library
// that holds it mapped after dlclose until the thread ends, and a host that
// unloads the library to load it anew would get the old one back.
class ConverterPool {
 public:
  ConverterPool(const char* to, const char* from) : to_(to), from_(from) {}

  template <typename Skip>
  std::string Run(std::string_view in, Skip skip) {
    std::unique_ptr<Converter> converter;
    {
      const std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        converter = std::move(idle_.back());
        idle_.pop_back();
      }
    }
    if (!converter) converter = std::make_unique<Converter>(to_, from_);
    std::string out = converter->Run(in, skip);
    const std::lock_guard lock(mutex_);
    idle_.push_back(std::move(converter));
    return out;
  }

 private:
  const char* to_;
  const char* from_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Converter>> idle_;
};

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The code point at pos (U+FFFD when malformed), moving pos past it.
char32_t NextCodePoint(std::string_view s, std::size_t& pos) {
  const Utf8Char c = DecodeUtf8(s, pos);
  pos += c.bytes;
  return c.code;
}

}  // namespace

Utf8Char DecodeUtf8(std::string_view s, std::size_t pos) {
  constexpr Utf8Char kMalformed{0xFFFD, 1, false};
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return {b0, 1, true};
  std::size_t len = 0;
  char32_t cp = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return kMalformed;
  }
  if (pos + len > s.size()) return kMalformed;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return kMalformed;
    cp = (cp << 6) | (b & 0x3F);
  }
  const bool overlong =
      (len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kMalformed;
  return {cp, len, true};
}

std::string Utf8ToCp1252(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  static ConverterPool pool("WINDOWS-1252", "UTF-8");
  return pool.Run(utf8, [](std::string_view rest) {
    std::size_t pos = 0;
    NextCodePoint(rest, pos);
    return pos;
  });
}

std::string FirstNotInCp1252(std::string_view utf8) {
  // The characters of 0x80-0x9F in Windows-1252; the rest of the code page
  // is Latin-1.
  static constexpr char32_t kHigh[] = {0x20AC, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x017D, 0x2018,
                                       0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC,
                                       0x2122, 0x0161, 0x203A, 0x0153, 0x017E, 0x0178};
  for (std::size_t pos = 0; pos < utf8.size();) {
    const std::size_t start = pos;
    const char32_t cp = NextCodePoint(utf8, pos);
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) continue;
    if (std::find(std::begin(kHigh), std::end(kHigh), cp) != std::end(kHigh)) continue;
    return std::string(utf8.substr(start, pos - start));
  }
  return {};
}

std::string Cp1252ToUtf8(std::string_view cp1252) {
  // Most texts of a database are plain ASCII, the same bytes in both.
  if (IsAscii(cp1252))
    return std::string(cp1252);
  static ConverterPool pool("UTF-8", "WINDOWS-1252");
  return pool.Run(cp1252, [](std::string_view) { return std::size_t{1}; });
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Char c = DecodeUtf8(text, pos);
    if (!c.valid) return false;
    pos += c.bytes;
  }
  return true;
}

std::string TextFileToUtf8(std::string_view bytes) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (bytes.substr(0, kBom.size()) != kBom) {
    // Editors save UTF-8 without a mark; Windows-1252 text with a letter
    // above 127 is practically never valid UTF-8.
    const bool high = std::ranges::any_of(bytes, [](char c) { return (c & 0x80) != 0; });
    return high && IsValidUtf8(bytes) ? std::string(bytes) : Cp1252ToUtf8(bytes);
  }
  bytes.remove_prefix(kBom.size());
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t pos = 0; pos < bytes.size();) {
    const Utf8Char c = DecodeUtf8(bytes, pos);
    if (c.valid) {
      out.append(bytes.substr(pos, c.bytes));
    } else {
      out += '?';
    }
    pos += c.bytes;
  }
  return out;
}

std::size_t Utf8Length(std::string_view utf8) {
  if (IsAscii(utf8)) return utf8.size();
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < utf8.size(); ++n) NextCodePoint(utf8, pos);
  return n;
}

std::string Utf8Prefix(std::string_view utf8, std::size_t max_chars) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < max_chars && pos < utf8.size(); ++n) NextCodePoint(utf8, pos);
  return std::string(utf8.substr(0, pos));
}

void AppendUtf8Upper(std::string& out, std::string_view utf8) {
  // Codes and sizes are mostly plain ASCII: upper-cased byte by byte.
  if (IsAscii(utf8)) {
    const std::size_t at = out.size();
    out.append(utf8);
    for (std::size_t i = at; i < out.size(); ++i)
      if (out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 32);
    return;
  }
  out.reserve(out.size() + utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    const Utf8Char c = DecodeUtf8(utf8, pos);
    pos += c.bytes;
    if (!c.valid) {
      out += utf8[pos - 1];  // kept as it stands
      continue;
    }
    char32_t cp = c.code;
    if (cp >= 'a' && cp <= 'z') {
      cp -= 32;
    } else if ((cp >= 0xE0 && cp <= 0xFE && cp != 0xF7)) {
      cp -= 32;
    } else if (cp == 0xFF) {
      cp = 0x178;
    } else if (cp == 0x161 || cp == 0x153 || cp == 0x17E) {
      cp -= 1;
    }
    AppendUtf8(out, cp);
  }
}

std::string Utf8Upper(std::string_view utf8) {
  std::string out;
  AppendUtf8Upper(out, utf8);
  return out;
}

}  // namespace env
