// What a person changed in a computed grid before it goes on: a row's
// "Saldo à Enviar" set by hand (from 0 up to the head store's stock) or the
// row left out. cds3 keeps what the run computed; the hand-off, the reports
// and the totals take the grid with these changes applied (EditedGrid).
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/memtable/memtable.h"

namespace replenishment {

class GridEdits {
 public:
  struct Change {
    std::optional<double> sendable;  // the quantity set; none when only left out
    bool excluded = false;
  };
  void Set(std::size_t row, double sendable);
  void Exclude(std::size_t row);
  // Back to what the run computed.
  void Restore(std::size_t row);
  void Clear() { changes_.clear(); }
  bool Empty() const { return changes_.empty(); }
  std::size_t Count() const { return changes_.size(); }
  const Change* Of(std::size_t row) const;
  bool Excluded(std::size_t row) const;
  // The row's POSSIV after the changes: the quantity set, 0 when left out,
  // else computed.
  double SendableOf(std::size_t row, double computed) const;
  const std::map<std::size_t, Change>& All() const { return changes_; }

 private:
  std::map<std::size_t, Change> changes_;
};

// A quantity typed for a row's "Saldo à Enviar", in the settings' number
// form ("3", "2,5"): the value, or the message to show. It may go from 0 up
// to the head store's stock (none when the stock is 0 or below).
struct EditCheck {
  std::optional<double> value;
  std::string refusal;
};
EditCheck CheckEditedSendable(const std::string& typed, double stock);

// cds3 with the changes applied, into a table of the same fields: rows left
// out are not copied, a changed row carries its quantity as POSSIV. With no
// changes it is cds3's copy. rows: only these cds3 rows, in this order (the
// rows a filtered grid shows); none for all in grid order. The copy is
// opened and left on its first row.
void EditedGrid(const memtable::Table& grid, const GridEdits& edits, memtable::Table& out,
                const std::vector<std::size_t>* rows = nullptr);

}  // namespace replenishment
