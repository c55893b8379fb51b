// The detail side of a master/detail link: which master fields feed which
// detail fields, the key of the master row last seen, the detail rows that
// show (in row order) and an index of the detail rows by their link fields,
// so that a move of the master costs a lookup and not a pass over all rows.
// The table brings the link up to date with its master before it reads rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/memtable/key_index.h"
#include "platform/memtable/memtable.h"

namespace memtable::detail {

class MasterLink {
 public:
  // All: no master, or a closed one (every row shows); None: the master has
  // no current row (nothing shows); Key: the rows of the master's key.
  enum class Mode { All, None, Key };

  Table* master = nullptr;
  std::vector<std::string> master_names, detail_names;
  std::vector<std::size_t> master_fields, detail_fields;
  KeyIndex index;  // detail rows by their detail_fields
  std::vector<Value> scratch;  // where the table builds a key for Update

  bool Linked() const { return master != nullptr; }
  bool Filtered() const { return master != nullptr && mode_ != Mode::All; }
  Mode GetMode() const { return mode_; }
  // The master's key as the detail fields store it, while in Key mode.
  const std::vector<Value>& Key() const { return key_; }
  // Whether the mode and key are known to match the master; false after
  // Forget, until the next Update.
  bool Known() const { return known_; }

  // Takes the master's mode and key (the key is swapped out of key, which
  // the caller reuses); false when they are what the link already shows,
  // true when the visible rows were cleared for the caller to refill.
  bool Update(Mode mode, std::vector<Value>& key);
  void Show(std::uint32_t row) { view_.push_back(row); }
  // Keeps a stored row among the visible rows or out of them; returns the
  // position it shows at, if it does.
  std::optional<std::size_t> Keep(std::uint32_t row, bool belongs);

  std::size_t ViewSize(std::size_t stored_rows) const {
    return Filtered() ? view_.size() : stored_rows;
  }
  std::uint32_t ViewRow(std::size_t pos) const {
    return Filtered() ? view_[pos] : static_cast<std::uint32_t>(pos);
  }
  // The position of a row among the visible rows, if it shows.
  std::optional<std::size_t> PositionOf(std::uint32_t row) const;

  // Makes the next Update refresh the visible rows.
  void Forget() {
    known_ = false;
    view_.clear();
  }
  // Back to no master at all.
  void Clear();
  std::size_t Bytes() const { return index.Bytes() + view_.capacity() * sizeof(std::uint32_t); }

 private:
  bool known_ = false;
  Mode mode_ = Mode::All;
  std::vector<Value> key_;
  std::vector<std::uint32_t> view_;  // visible rows when filtered
};

}  // namespace memtable::detail
