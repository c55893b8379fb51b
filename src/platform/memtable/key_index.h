// Rows by the hash of their key: an open-addressed table of hashes, each
// heading a chain of rows in row order through one link per row, so that
// adding a row costs no allocation of its own. Rows of different keys may
// share a hash; readers compare the fields themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace memtable::detail {

class KeyIndex {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  // The rows of one hash, in row order.
  class Chain {
   public:
    class Iterator {
     public:
      Iterator(const std::vector<std::uint32_t>* next, std::uint32_t row)
          : next_(next), row_(row) {}
      std::uint32_t operator*() const { return row_; }
      Iterator& operator++() {
        row_ = (*next_)[row_];
        return *this;
      }
      bool operator!=(const Iterator& other) const { return row_ != other.row_; }

     private:
      const std::vector<std::uint32_t>* next_;
      std::uint32_t row_;
    };
    Chain(const std::vector<std::uint32_t>* next, std::uint32_t head) : next_(next), head_(head) {}
    Iterator begin() const { return {next_, head_}; }
    Iterator end() const { return {next_, kNone}; }

   private:
    const std::vector<std::uint32_t>* next_;
    std::uint32_t head_;
  };

  Chain RowsOf(std::size_t hash) const {
    const Slot* slot = Lookup(hash);
    return {&next_, slot == nullptr ? kNone : slot->head};
  }
  void Add(std::size_t hash, std::uint32_t row);
  void Remove(std::size_t hash, std::uint32_t row);
  void Clear();
  std::size_t Bytes() const {
    return slots_.capacity() * sizeof(Slot) + next_.capacity() * sizeof(std::uint32_t);
  }

 private:
  struct Slot {
    std::size_t hash = 0;
    std::uint32_t head = kNone;
    std::uint32_t tail = kNone;
    bool used = false;
  };

  const Slot* Lookup(std::size_t hash) const {
    if (slots_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      if (!slots_[i].used) return nullptr;
      if (slots_[i].hash == hash) return &slots_[i];
    }
  }
  Slot& Insert(std::size_t hash);
  void Grow();

  std::vector<Slot> slots_;          // a power of two in size, at most half used
  std::vector<std::uint32_t> next_;  // the next row of the same hash, per row
  std::size_t used_ = 0;
};

}  // namespace memtable::detail
