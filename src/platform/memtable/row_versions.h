// The row versions of a table in creation order, with their row states and
// the change log that records them. Posting an appended row adds a version
// with state 4; posting an edit adds a full copy with state 8 (plus 4 when
// the replaced version holds 4) and adds 1 to the replaced version's state.
//
// Versions live in chunks, so that growth never copies (nor briefly doubles)
// what is already stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

#include "platform/memtable/field_codec.h"

namespace memtable::detail {

// One change: the 1-based version made, the version it replaces (0 for
// none) and the kind (4 insert, 8 modify).
struct LogEntry {
  std::uint32_t version, replaced, kind;
};

class RowVersions {
 public:
  void Reset(std::size_t width) {
    width_ = width;
    chunks_.clear();
    states_.clear();
    log_ = {};
  }
  // A version for a new row holding these cells; returns its number.
  std::uint32_t AddInserted(std::span<const Cell> cells) {
    const std::uint32_t v = Add(cells);
    states_[v] = 4;
    log_.push_back({v + 1, 0, 4});
    return v;
  }
  // A version replacing old with these cells; returns its number.
  std::uint32_t AddModified(std::uint32_t old, std::span<const Cell> cells) {
    const std::uint32_t v = Add(cells);
    const std::uint8_t old_state = states_[old];
    states_[v] = static_cast<std::uint8_t>(8 | (old_state & 4));
    states_[old] = static_cast<std::uint8_t>(old_state + 1);
    log_.push_back({v + 1, old + 1, 8});
    return v;
  }

  const Cell* Cells(std::uint32_t v) const {
    return std::launder(reinterpret_cast<const Cell*>(chunks_[v / kPerChunk].get())) +
           (v % kPerChunk) * width_;
  }
  std::uint8_t State(std::uint32_t v) const { return states_[v]; }
  std::uint32_t Count() const { return static_cast<std::uint32_t>(states_.size()); }
  const std::vector<LogEntry>& Log() const { return log_; }
  std::size_t Bytes() const {
    return chunks_.size() * kPerChunk * width_ * sizeof(Cell) +
           chunks_.capacity() * sizeof(chunks_[0]) + states_.capacity() +
           log_.capacity() * sizeof(LogEntry);
  }

 private:
  static_assert(std::is_trivially_copyable_v<Cell> && std::is_trivially_destructible_v<Cell>);

  // A new chunk is not cleared first: every version is written whole on
  // creation, so its pages are touched only as rows fill them. Cells live in
  // the chunk's bytes, as trivially copyable objects may.
  std::uint32_t Add(std::span<const Cell> cells) {
    const auto v = static_cast<std::uint32_t>(states_.size());
    if (v % kPerChunk == 0) {
      chunks_.push_back(
          std::make_unique_for_overwrite<std::byte[]>(kPerChunk * width_ * sizeof(Cell)));
    }
    states_.push_back(0);
    std::byte* at = chunks_.back().get() + (v % kPerChunk) * width_ * sizeof(Cell);
    if (!cells.empty()) std::memcpy(at, cells.data(), cells.size_bytes());
    return v;
  }

  static constexpr std::uint32_t kPerChunk = 1024;
  std::size_t width_ = 0;
  std::vector<std::unique_ptr<std::byte[]>> chunks_;
  std::vector<std::uint8_t> states_;
  std::vector<LogEntry> log_;
};

}  // namespace memtable::detail
