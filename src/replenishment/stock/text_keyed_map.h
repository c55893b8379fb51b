// Values by text key in one flat open-addressed table, the keys' bytes in a
// pool: a few large blocks however many keys there are, handed back to the
// system whole when the map goes, and no allocation per key. For the
// computation's intermediate results, read once and looked up per grid row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/memtable/text_pool.h"

namespace replenishment {

template <typename V>
class TextKeyedMap {
 public:
  // Adds the key with its value unless the key is there already (the first
  // value of a key is kept); true when added.
  bool TryAdd(std::string_view key, const V& value) {
    // At most four slots in five taken: short probes, little room unused.
    if ((used_ + 1) * 5 > slots_.size() * 4) Grow();
    const std::size_t h = std::hash<std::string_view>{}(key);
    const std::uint32_t mark = Mark(h);
    for (std::size_t i = h & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      Slot& s = slots_[i];
      if (s.mark == 0) {
        s.mark = mark;
        s.key = keys_.Store(key);
        s.value = value;
        ++used_;
        return true;
      }
      if (s.mark == mark && keys_.Get(s.key) == key) return false;
    }
  }
  const V* Find(std::string_view key) const {
    if (used_ == 0) return nullptr;
    const std::size_t h = std::hash<std::string_view>{}(key);
    const std::uint32_t mark = Mark(h);
    for (std::size_t i = h & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      const Slot& s = slots_[i];
      if (s.mark == 0) return nullptr;
      if (s.mark == mark && keys_.Get(s.key) == key) return &s.value;
    }
  }
  std::size_t Size() const { return used_; }
  // Calls f(key, value) for every key, in no particular order.
  template <typename F>
  void ForEach(F&& f) const {
    for (const Slot& s : slots_)
      if (s.mark != 0) f(keys_.Get(s.key), s.value);
  }
  void Clear() {
    slots_.clear();
    slots_.shrink_to_fit();
    keys_.Clear();
    used_ = 0;
  }

 private:
  struct Slot {
    memtable::TextRef key;
    std::uint32_t mark = 0;  // 0: free; else bits of the key's hash, never 0
    V value{};
  };
  static std::uint32_t Mark(std::size_t h) { return static_cast<std::uint32_t>(h >> 32) | 1u; }

  void Grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.resize(old.empty() ? 64 : old.size() * 2);
    for (const Slot& s : old) {
      if (s.mark == 0) continue;
      const std::size_t h = std::hash<std::string_view>{}(keys_.Get(s.key));
      std::size_t i = h & (slots_.size() - 1);
      while (slots_[i].mark != 0) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;
  memtable::TextPool keys_;
  std::size_t used_ = 0;
};

}  // namespace replenishment
