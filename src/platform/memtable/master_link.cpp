/*
 * Remembers which detail rows show under the master's key, as ascending row numbers fit for binary
 * search. Update empties the list when the mode or key changes, and the caller refills it through
 * Show, in row order. Keep then adds or drops single rows as they are stored.
 */
#include "platform/memtable/master_link.h"

#include <algorithm>

namespace memtable::detail {

bool MasterLink::Update(Mode mode, std::vector<Value>& key) {
  if (known_ && mode == mode_ && key == key_) return false;
  known_ = true;
  mode_ = mode;
  key_.swap(key);
  view_.clear();
  return true;
}

std::optional<std::size_t> MasterLink::Keep(std::uint32_t row, bool belongs) {
  const auto pos = std::lower_bound(view_.begin(), view_.end(), row);
  const bool present = pos != view_.end() && *pos == row;
  if (belongs && !present) {
    // insert may move the storage and leave pos invalid, so the position is taken from the
    // iterator it returns.
    return static_cast<std::size_t>(view_.insert(pos, row) - view_.begin());
  }
  if (!belongs && present) view_.erase(pos);
  if (!belongs) return std::nullopt;
  return static_cast<std::size_t>(pos - view_.begin());
}

std::optional<std::size_t> MasterLink::PositionOf(std::uint32_t row) const {
  if (!Filtered()) return row;
  const auto pos = std::lower_bound(view_.begin(), view_.end(), row);
  if (pos == view_.end() || *pos != row) return std::nullopt;
  return static_cast<std::size_t>(pos - view_.begin());
}

void MasterLink::Clear() {
  master = nullptr;
  master_names.clear();
  detail_names.clear();
  master_fields.clear();
  detail_fields.clear();
  known_ = false;
  mode_ = Mode::All;
  key_.clear();
  view_.clear();
  index = KeyIndex{};
}

}  // namespace memtable::detail
