/*
 * Keeps a chain of ascending row numbers for each key hash, so that a search meets rows in stored
 * order. Add gets the slot of the hash from Insert, which may first Grow the table, and links the
 * row in. Remove unlinks the row but leaves the slot in use, because a probe stops at the first
 * unused slot and would miss hashes placed beyond it.
 */
#include "platform/memtable/key_index.h"

#include <algorithm>

namespace memtable::detail {

// The row must not be in a chain already, since it has only one link.
void KeyIndex::Add(std::size_t hash, std::uint32_t row) {
  Slot& slot = Insert(hash);
  if (next_.size() <= row) next_.resize(std::size_t{row} + 1, kNone);
  next_[row] = kNone;
  if (slot.head == kNone) {
    slot.head = slot.tail = row;
  } else if (slot.tail < row) {  // the usual case: a new row goes last
    next_[slot.tail] = row;
    slot.tail = row;
  } else if (row < slot.head) {
    next_[row] = slot.head;
    slot.head = row;
  } else {
    // Walks to the last row below the new one: adding 7 to 2, 5, 9 stops at 5.
    std::uint32_t at = slot.head;
    while (next_[at] != kNone && next_[at] < row) at = next_[at];
    next_[row] = next_[at];
    next_[at] = row;
  }
}

void KeyIndex::Remove(std::size_t hash, std::uint32_t row) {
  Slot* slot = const_cast<Slot*>(Lookup(hash));
  if (slot == nullptr) return;
  std::uint32_t before = kNone;
  for (std::uint32_t at = slot->head; at != kNone; before = at, at = next_[at]) {
    if (at != row) continue;
    if (before == kNone) {
      slot->head = next_[at];
    } else {
      next_[before] = next_[at];
    }
    // When the row was alone, before is kNone and the chain ends up empty at both ends.
    if (slot->tail == row) slot->tail = before;
    next_[at] = kNone;
    return;
  }
}

void KeyIndex::Clear() {
  slots_.clear();
  next_.clear();
  used_ = 0;
}

KeyIndex::Slot& KeyIndex::Insert(std::size_t hash) {
  // Keeps half the slots free, so a probe ends: with 16 slots the ninth hash makes the table grow.
  if ((used_ + 1) * 2 > slots_.size()) Grow();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.used && slot.hash == hash) return slot;
    if (!slot.used) {
      slot.used = true;
      slot.hash = hash;
      ++used_;
      return slot;
    }
  }
}

// Doubles the table; the chains stay as they are.
void KeyIndex::Grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(std::max<std::size_t>(16, old.size() * 2), Slot{});
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (!slot.used) continue;
    std::size_t i = slot.hash & mask;
    while (slots_[i].used) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

}  // namespace memtable::detail
