/*
 * Appends texts to large string chunks and returns where each one lies, while a table indexed by
 * hash lets a repeated text reuse its earlier bytes.
 */
#include "platform/memtable/text_pool.h"

#include <algorithm>
#include <functional>

namespace memtable {

TextRef TextPool::Store(std::string_view text) {
  if (text.empty()) return {};
  TextRef& recent = recent_[std::hash<std::string_view>{}(text) % kRecent];
  // Different texts can fall into the same slot, so the bytes are compared too.
  if (recent.length == text.size() && Get(recent) == text) return recent;
  if (chunks_.empty() || chunks_.back().capacity() - chunks_.back().size() < text.size()) {
    chunks_.emplace_back();
    chunks_.back().reserve(std::max(kChunk, text.size()));
  }
  std::string& chunk = chunks_.back();
  const TextRef ref{static_cast<std::uint32_t>(chunks_.size() - 1),
                    static_cast<std::uint32_t>(chunk.size()),
                    static_cast<std::uint32_t>(text.size())};
  chunk.append(text);
  recent = ref;
  return ref;
}

void TextPool::Clear() {
  chunks_.clear();
  // Cached references point into the dropped chunks, so they must go with them.
  recent_.fill(TextRef{});
}

std::size_t TextPool::Bytes() const {
  std::size_t n = chunks_.capacity() * sizeof(std::string) + sizeof recent_;
  for (const auto& c : chunks_) n += c.capacity();
  return n;
}

}  // namespace memtable
