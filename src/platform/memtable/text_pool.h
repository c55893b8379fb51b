// Texts appended to chunks that never move, each kept by a 12-byte reference.
// A text stored again while it is still in a small cache of recent texts
// shares the stored bytes, so texts that repeat row after row (a product's
// code and name over its sizes and colours, the few sizes and colour names)
// are kept once; the cache has a fixed size, so what it costs does not grow
// with the texts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace memtable {

struct TextRef {
  std::uint32_t chunk = 0;
  std::uint32_t offset = 0;
  std::uint32_t length = 0;  // 0: the empty text
};

class TextPool {
 public:
  TextRef Store(std::string_view text);
  std::string_view Get(TextRef ref) const {
    if (ref.length == 0) return {};
    return std::string_view(chunks_[ref.chunk]).substr(ref.offset, ref.length);
  }
  void Clear();
  // Bytes held, the cache included.
  std::size_t Bytes() const;

 private:
  static constexpr std::size_t kChunk = std::size_t{1} << 20;
  static constexpr std::size_t kRecent = 1024;
  std::vector<std::string> chunks_;
  std::array<TextRef, kRecent> recent_{};
};

}  // namespace memtable
