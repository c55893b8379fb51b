/*
 * Keeps a table in memory, with a current position, hash indexes and an optional master table that
 * limits which rows show. Changes collect in pending as values; Store turns them into cells, adds
 * a row version, updates the indexes, moves the position and tells the observers. Reads go from
 * the position through the visible rows to a row number, its current version and a cell.
 * Operations that depend on the visible rows call Sync first, and navigation and searches call
 * CheckBrowseMode before that, so a changed row is posted before the position moves.
 */
#include "platform/memtable/memtable.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <memory_resource>
#include <span>
#include <stdexcept>
#include <unordered_map>

#include "platform/env/files.h"
#include "platform/env/numbers.h"
#include "platform/memtable/datapacket.h"
#include "platform/memtable/field_codec.h"
#include "platform/memtable/key_index.h"
#include "platform/memtable/master_link.h"
#include "platform/memtable/row_versions.h"
#include "platform/memtable/text_pool.h"

namespace memtable {
namespace {

using detail::Cell;
using detail::Codec;
using detail::KeyIndex;
using detail::MasterLink;

// Folds A to Z only. Bytes of accented letters stay as they are, so names that differ in the case
// of such a letter are different names.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += ';';
    out += n;
  }
  return out;
}

// The position among the visible rows.
struct Cursor {
  // Counts from 0 and stays on the last row when Next runs past it, which is why the two ends have
  // marks of their own. The defaults describe an empty table, at both ends at once.
  std::size_t cur = 0;
  bool eof = true;
  bool bof = true;
};

}  // namespace

// Linked tables reach into each other's Impl: the detail holds its master in link.master, and the
// master lists the detail in details. The two pointers must be set and removed together.
struct Table::Impl {
  // fields holds the positions of names and is resolved again by CreateDataSet, as the definitions
  // may have changed since. The index holds row numbers and not versions, so an edit that leaves
  // the key alone leaves it alone too.
  struct Index {
    std::string name;
    std::vector<std::string> names;
    std::vector<std::size_t> fields;
    KeyIndex rows;
  };

  explicit Impl(Table& t) : self(t) {}

  Table& self;
  std::string name;
  std::vector<FieldDef> defs;
  std::vector<const Codec*> codecs;                      // per field
  std::vector<std::uint32_t> name_marks;                 // per field: NameMark of its name
  // The fields by their NameMark, open-addressed (1 + the field; 0 for
  // none), for tables of up to kMarkedFields fields.
  static constexpr std::size_t kMarkSlots = 64, kMarkedFields = 32;
  std::array<std::uint8_t, kMarkSlots> by_mark{};
  std::unordered_map<std::string, std::size_t> by_name;  // lower-case name
  std::vector<int> slot_of;                              // -1 for calculated
  std::vector<std::size_t> stored;                       // slot to field

  bool active = false;
  State state = State::Inactive;
  detail::RowVersions versions;
  TextPool texts;
  // The place in this vector is the row number that indexes, visible rows and observers use. It
  // stays the same until Reset; an edit only replaces the version found there.
  std::vector<std::uint32_t> rows;  // current version of each row
  std::vector<Index> indexes;

  // Reading a table brings its link up to date with the master first, which
  // may move the position: both change under const reads.
  mutable Cursor pos;
  mutable MasterLink link;
  // Not owned: SetMaster adds to it, Unlink removes from it, and the destructor clears the links
  // of those left.
  std::vector<Impl*> details;  // tables linked to this one as master

  // The row being appended or edited.
  std::vector<Value> pending;
  std::vector<Cell> scratch_cells;  // reused by Store
  // Decides in CheckBrowseMode between posting and dropping. SetAt sets it; the link values that
  // Append fills in do not count as a change.
  bool modified = false;
  // A row number and not a visible position, because the visible rows may be refilled while the
  // row is being edited and Store must still reach the same row.
  std::size_t edit_row = 0;

  std::vector<TableObserver*> observers;

  // ---- errors

  [[noreturn]] void ThrowClosed() const { throw std::runtime_error("Tabela " + name + " fechada"); }
  [[noreturn]] void ThrowType(std::size_t f) const {
    throw std::runtime_error("Tipo de valor inválido para o campo '" + defs[f].name +
                             "' da tabela " + name);
  }
  void RequireActive() const {
    if (!active) ThrowClosed();
  }

  // ---- definitions

  void SetDefs(std::vector<FieldDef> new_defs) {
    // All is built in locals and moved into the members after the last check, so a refused
    // definition leaves the old fields in place.
    std::unordered_map<std::string, std::size_t> names;
    std::vector<int> slots;
    std::vector<std::size_t> st;
    std::vector<const Codec*> cs;
    std::vector<std::uint32_t> marks;
    for (std::size_t i = 0; i < new_defs.size(); ++i) {
      const FieldDef& d = new_defs[i];
      if (d.name.empty()) throw std::runtime_error("Campo sem nome na tabela " + name);
      // Names must differ in more than the case of A to Z: "Qty" and "QTY" collide, since Find
      // falls back on the lower-case name.
      if (!names.emplace(Lower(d.name), i).second) {
        throw std::runtime_error("Campo '" + d.name + "' duplicado na tabela " + name);
      }
      // Normalizing cuts a text to this size: zero would leave room for nothing, and a negative
      // size would turn into a huge width when cast to size_t.
      if (d.type == FieldType::String && d.size <= 0) {
        throw std::runtime_error("Campo '" + d.name + "' da tabela " + name + " sem tamanho");
      }
      // The slot is the number of stored fields so far. For fields a, b (calculated) and c,
      // slot_of becomes 0, -1, 1 and stored becomes 0, 2.
      slots.push_back(d.calculated ? -1 : static_cast<int>(st.size()));
      if (!d.calculated) st.push_back(i);
      cs.push_back(&detail::CodecOf(d.type));
      marks.push_back(NameMark(d.name));
    }
    defs = std::move(new_defs);
    codecs = std::move(cs);
    name_marks = std::move(marks);
    by_mark.fill(0);
    // At most 32 of the 64 slots fill up, so a probe in Find is sure to meet a free slot and end.
    // The table stays empty for more fields.
    if (defs.size() <= kMarkedFields) {
      for (std::size_t i = 0; i < defs.size(); ++i) {
        std::size_t slot = MarkSlot(name_marks[i]);
        while (by_mark[slot] != 0) slot = (slot + 1) % kMarkSlots;
        by_mark[slot] = static_cast<std::uint8_t>(i + 1);
      }
    }
    by_name = std::move(names);
    slot_of = std::move(slots);
    stored = std::move(st);
  }

  // The length, first and last byte of a name, to pass over the names that
  // cannot match without reading them.
  static std::uint32_t NameMark(std::string_view n) {
    // The length takes the low 16 bits, the first byte the next 8 and the last byte the top 8:
    // "Id" gives 0x64490002. An empty name returns early, as it has no first byte.
    if (n.empty()) return 0;
    return static_cast<std::uint32_t>(std::min<std::size_t>(n.size(), 0xFFFF)) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(n.front())) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(n.back())) << 24;
  }

  // The product wraps at 32 bits and its top six bits give a slot from 0 to 63, so the shift
  // depends on kMarkSlots.
  static std::size_t MarkSlot(std::uint32_t mark) { return (mark * 0x9E3779B1u) >> 26; }

  std::size_t Find(std::string_view field) const {
    // Callers nearly always spell the name as declared: a look at the names
    // of the same mark costs less than folding the letter case and hashing.
    const std::uint32_t mark = NameMark(field);
    if (defs.size() <= kMarkedFields) {
      for (std::size_t slot = MarkSlot(mark); by_mark[slot] != 0; slot = (slot + 1) % kMarkSlots) {
        const std::size_t i = by_mark[slot] - 1u;
        // Different names can share a mark ("Total" and "Tidal"), so the text itself decides.
        if (name_marks[i] == mark && defs[i].name == field) return i;
      }
    } else {
      for (std::size_t i = 0; i < name_marks.size(); ++i) {
        if (name_marks[i] == mark && defs[i].name == field) return i;
      }
    }
    // Reached when the letter case differs or the field does not exist. A miss throws, so callers
    // can use the result as a position without checking it.
    const auto it = by_name.find(Lower(field));
    if (it == by_name.end()) {
      throw std::runtime_error("Campo '" + std::string(field) + "' não encontrado na tabela " +
                               name);
    }
    return it->second;
  }

  std::vector<std::size_t> FindAll(const std::vector<std::string>& names) const {
    std::vector<std::size_t> out;
    out.reserve(names.size());
    for (const auto& n : names) out.push_back(Find(n));
    return out;
  }

  void ResolveIndex(Index& ix) const {
    ix.fields = FindAll(ix.names);
    for (const std::size_t f : ix.fields) {
      // A calculated field has no cell in the stored row, so no key could be hashed from it.
      if (defs[f].calculated) {
        throw std::runtime_error("Campo calculado '" + defs[f].name + "' no índice " + ix.name +
                                 " da tabela " + name);
      }
    }
  }

  // ---- values

  // The value as the field stores it: checked against the field's type, a
  // text cut to the width in characters and without trailing blanks.
  void Normalize(std::size_t f, Value& v) const {
    // An empty value fits a field of any type, so it passes before the codec looks at the type.
    if (std::holds_alternative<std::monostate>(v)) return;
    if (!codecs[f]->normalize(defs[f], v)) ThrowType(f);
  }

  Cell ToCell(std::size_t f, const Value& v) {
    // A default cell is null with a zero payload, so two nulls also match when Store compares
    // cells word by word.
    if (std::holds_alternative<std::monostate>(v)) return Cell{};
    return codecs[f]->to_cell(v, texts);
  }

  Value FromCell(std::size_t f, const Cell& c) const {
    if (c.null) return std::monostate{};
    return codecs[f]->from_cell(c, texts);
  }

  // Whether a stored cell equals a normalized value of its field.
  bool CellEquals(std::size_t f, const Cell& c, const Value& v, bool ignore_case) const {
    // Two empty values are equal, and an empty one equals nothing else, not even 0 or an empty
    // text. So a search or a link by an empty key finds the rows whose field is empty.
    if (std::holds_alternative<std::monostate>(v)) return c.null;
    if (c.null) return false;
    return codecs[f]->equals(c, v, texts, ignore_case);
  }

  // Only for stored fields: the -1 of a calculated one would become a huge index in the cast.
  const Cell& RowCell(std::uint32_t row, std::size_t f) const {
    return versions.Cells(rows[row])[static_cast<std::size_t>(slot_of[f])];
  }

  // ---- index keys

  // An index keeps its rows by a hash of their key fields; rows whose keys
  // differ may share a hash, so lookups compare the fields themselves.
  std::size_t KeyOfRow(const std::vector<std::size_t>& fields, std::uint32_t row) const {
    // Reads the current version of the row, so the key to remove it under must be taken before an
    // edit replaces that version. The folding has to match KeyOfValues step by step, or lookups
    // miss.
    const Cell* cells = versions.Cells(rows[row]);
    std::size_t key = 0;
    for (const std::size_t f : fields) {
      const Cell& c = cells[static_cast<std::size_t>(slot_of[f])];
      key = detail::CombineHash(key, c.null ? detail::kNullHash : codecs[f]->hash_cell(c, texts));
    }
    return key;
  }

  // Takes one normalized value per field, in the order of fields. A text not yet cut or trimmed
  // would hash differently from its stored cell.
  std::size_t KeyOfValues(const std::vector<std::size_t>& fields,
                          std::span<const Value> values) const {
    std::size_t key = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const Value& v = values[i];
      key = detail::CombineHash(key, std::holds_alternative<std::monostate>(v)
                                         ? detail::kNullHash
                                         : codecs[fields[i]]->hash_value(v));
    }
    return key;
  }

  // The row must already stand in rows, as its key is read from the stored cells.
  void IndexAdd(KeyIndex& ix, const std::vector<std::size_t>& fields, std::uint32_t row) {
    ix.Add(KeyOfRow(fields, row), row);
  }
  void BuildIndex(KeyIndex& ix, const std::vector<std::size_t>& fields) {
    ix.Clear();
    for (std::uint32_t r = 0; r < rows.size(); ++r) IndexAdd(ix, fields, r);
  }

  // ---- visible rows

  bool Filtered() const { return link.Filtered(); }
  std::size_t ViewSize() const { return link.ViewSize(rows.size()); }
  std::uint32_t ViewRow(std::size_t at) const { return link.ViewRow(at); }
  bool HasCurrent() const {
    if (!active) return false;
    // A row being appended or edited counts as current even when no stored row shows, so a
    // master's details follow it.
    if (state == State::Insert || state == State::Edit) return true;
    Sync();
    return ViewSize() > 0;
  }
  // The stored value of a field of a row (empty for a calculated field).
  Value FromStored(std::size_t f, std::uint32_t row) const {
    if (slot_of[f] < 0) return std::monostate{};
    return FromCell(f, RowCell(row, f));
  }
  // The current value of a field: of the pending row while editing.
  Value CurrentValue(std::size_t f) const {
    // Outside insert and edit the position is used unchecked: callers must have called Sync and
    // seen at least one visible row.
    if (state == State::Insert || state == State::Edit) return pending[f];
    if (slot_of[f] < 0) return std::monostate{};
    return FromCell(f, RowCell(ViewRow(pos.cur), f));
  }

  // Only for Key mode, when the link holds one normalized value per detail field. The comparison
  // is needed because rows with other keys may share the hash.
  bool RowMatchesLink(std::uint32_t row) const {
    const auto& fields = link.detail_fields;
    const auto& key = link.Key();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!CellEquals(fields[i], RowCell(row, fields[i]), key[i], false)) return false;
    }
    return true;
  }

  // Brings the visible rows in line with the master's current row; called at
  // the start of every operation that sees rows, since the master may have
  // moved or changed in between.
  void Sync() const {
    if (!link.Linked()) return;
    const Impl& m = *link.master->impl_;
    if (MasterStillOnKey(m)) return;
    MasterLink::Mode mode = MasterLink::Mode::All;
    std::vector<Value>& key = link.scratch;
    key.clear();
    // A closed master keeps the mode All, an open one without a current row gives None. HasCurrent
    // brings the master in line with its own master first, so a chain of links settles from the
    // top down.
    if (m.active) {
      if (m.HasCurrent()) {
        mode = MasterLink::Mode::Key;
        key.reserve(link.master_fields.size());
        for (std::size_t i = 0; i < link.master_fields.size(); ++i) {
          // Normalizes the new element in place by the rules of the detail field: an int32 from
          // the master becomes a double for a Float, and a long text is cut to the detail's width.
          // While the master is being edited this is its pending value.
          Normalize(link.detail_fields[i], key.emplace_back(m.CurrentValue(link.master_fields[i])));
        }
      } else {
        mode = MasterLink::Mode::None;
      }
    }
    // With the same mode and key the position must stay as it is; otherwise each read would throw
    // the table back to its first row.
    if (!link.Update(mode, key)) return;
    if (mode == MasterLink::Mode::Key && active) {
      // The chain runs in row order, so the visible rows do too. It holds the rows of one hash,
      // hence the check of the fields.
      for (const std::uint32_t row : link.index.RowsOf(KeyOfValues(link.detail_fields, link.Key()))) {
        if (RowMatchesLink(row)) link.Show(row);
      }
    }
    // A refilled set of visible rows starts at its first row; when it is empty, both ends are
    // marked.
    pos.cur = 0;
    pos.bof = true;
    pos.eof = ViewSize() == 0;
  }

  // Whether the master still stands on a stored row with the key of the
  // visible rows; compares its cells in place, so the many calls of Sync
  // that find nothing changed cost no copies.
  bool MasterStillOnKey(const Impl& m) const {
    // Anything but a browsing master and a known key takes the longer way through Sync.
    if (!link.Known() || link.GetMode() != MasterLink::Mode::Key || !m.active ||
        m.state != State::Browse) {
      return false;
    }
    // The master may be a detail itself, so its visible rows must be settled before its position
    // is read.
    m.Sync();
    if (m.ViewSize() == 0) return false;
    const std::uint32_t row = m.ViewRow(m.pos.cur);
    const auto& key = link.Key();
    for (std::size_t i = 0; i < link.master_fields.size(); ++i) {
      const std::size_t f = link.master_fields[i];
      // A no only costs the longer way: a master text wider than the detail field differs from the
      // cut key here, and Update then finds the key unchanged. An Integer master field is compared
      // with a double key when the detail field is a Float, which its codec allows.
      if (m.slot_of[f] < 0 || !m.CellEquals(f, m.RowCell(row, f), key[i], false)) return false;
    }
    return true;
  }

  // After a row was stored: keeps it in the visible rows when it belongs
  // there and makes it the current row.
  void ShowStoredRow(std::uint32_t row) {
    if (Filtered()) {
      // An edit of the link fields can take the row out of the visible ones. The position then
      // stays where it was and so falls on the next row, or steps back at the end: with three rows
      // and the third gone, cur goes from 2 to 1.
      const bool belongs = link.GetMode() == MasterLink::Mode::Key && RowMatchesLink(row);
      if (const auto at = link.Keep(row, belongs)) {
        pos.cur = *at;
      } else if (pos.cur >= ViewSize()) {
        pos.cur = ViewSize() == 0 ? 0 : ViewSize() - 1;
      }
    } else {
      // Without a filter, row numbers and visible positions are the same.
      pos.cur = row;
    }
    pos.eof = ViewSize() == 0;
    pos.bof = false;
  }

  // Moves to a visible position found by a search.
  bool GoTo(std::size_t at) {
    // The position must be below ViewSize(). The constant result lets a search end with a return
    // of this call.
    pos.cur = at;
    pos.eof = false;
    pos.bof = at == 0;
    return true;
  }

  // ---- state changes

  // Leaves insert or edit state as navigation does: a changed row is posted,
  // an untouched one dropped.
  void CheckBrowseMode() {
    if (state != State::Insert && state != State::Edit) return;
    if (modified) {
      // Goes through the public Post so that before_post runs here too. If it throws, the caller
      // stops before it moves.
      self.Post();
    } else {
      Cancel();
    }
  }

  void Cancel() {
    if (state != State::Insert && state != State::Edit) return;
    // Nothing has been stored at this point, so dropping the pending row is enough to undo an
    // append or an edit.
    pending.clear();
    modified = false;
    state = State::Browse;
  }

  // Drops rows, versions, texts and the pending row, but keeps the definitions, the fields of the
  // indexes and the link. The callers set active and state afterwards.
  void Reset() {
    versions.Reset(stored.size());
    texts.Clear();
    rows = {};
    pending.clear();
    modified = false;
    for (auto& ix : indexes) ix.rows.Clear();
    link.index.Clear();
    pos = Cursor{};
    // The visible rows hold numbers of rows that are gone, so the next Sync must fill them afresh.
    link.Forget();
  }

  void NotifyReset() const {
    // Runs over the list itself, so an observer must not add or remove observers during the call.
    // The same holds for the loops in Store.
    for (TableObserver* o : observers) o->TableReset(self);
  }

  void Store() {
    // The master may have moved since the row was begun, and ShowStoredRow judges the row by the
    // key of the link as it is now.
    Sync();
    // Cells first, so that a failure leaves the stored rows as they were.
    // Every slot is written below, for a new row and for an edit alike.
    std::vector<Cell>& cells = scratch_cells;
    cells.resize(stored.size());
    if (state == State::Insert) {
      for (std::size_t s = 0; s < stored.size(); ++s)
        cells[s] = ToCell(stored[s], pending[stored[s]]);
      const std::uint32_t v = versions.AddInserted(cells);
      // The size before the push is the number of the new row. The push has to come before
      // IndexAdd, which looks the row up in rows.
      const auto row = static_cast<std::uint32_t>(rows.size());
      rows.push_back(v);
      for (auto& ix : indexes) IndexAdd(ix.rows, ix.fields, row);
      if (link.Linked()) IndexAdd(link.index, link.detail_fields, row);
      // The state changes and the position moves before the observers are called, so they find the
      // row stored and the table browsing.
      state = State::Browse;
      pending.clear();
      ShowStoredRow(row);
      for (TableObserver* o : observers) o->RowAppended(self, row);
      return;
    }
    const auto row = static_cast<std::uint32_t>(edit_row);
    const std::uint32_t old = rows[row];
    // Read only up to AddModified, so nothing here relies on the pointer once versions has grown.
    const Cell* before_cells = versions.Cells(old);
    for (std::size_t s = 0; s < stored.size(); ++s) {
      const std::size_t f = stored[s];
      const Cell& before = before_cells[s];
      const Value& now = pending[f];
      // An unchanged text keeps pointing at the stored bytes.
      if (defs[f].type == FieldType::String && !before.null &&
          std::holds_alternative<std::string>(now) &&
          detail::TextOf(before, texts) == std::get<std::string>(now)) {
        cells[s] = before;
      } else {
        cells[s] = ToCell(f, now);
      }
    }
    // Only the indexes over a changed cell need their keys looked at (an
    // edit of a quantity leaves every key as it was).
    const auto changed = [&](const std::vector<std::size_t>& fields) {
      for (const std::size_t f : fields) {
        const auto s = static_cast<std::size_t>(slot_of[f]);
        // Compares bits and not values, so 0 replaced by -0 counts as changed. The hashes are
        // compared again further down, and that row then stays where it is.
        if (before_cells[s].null != cells[s].null || before_cells[s].w != cells[s].w) return true;
      }
      return false;
    };
    struct Rekey {
      KeyIndex* index;
      const std::vector<std::size_t>* fields;
      std::size_t old_key;
    };
    std::vector<Rekey> rekey;
    for (Index& ix : indexes) {
      // The old key must be taken now, while the row still points at its old version.
      if (changed(ix.fields)) rekey.push_back({&ix.rows, &ix.fields, KeyOfRow(ix.fields, row)});
    }
    if (link.Linked() && changed(link.detail_fields)) {
      rekey.push_back({&link.index, &link.detail_fields, KeyOfRow(link.detail_fields, row)});
    }
    // The row keeps its number; only the version behind it changes.
    rows[row] = versions.AddModified(old, cells);
    for (const Rekey& r : rekey) {
      // With an equal hash the row is already in the right chain, even if the fields differ, since
      // readers compare them.
      if (KeyOfRow(*r.fields, row) != r.old_key) {
        r.index->Remove(r.old_key, row);
        IndexAdd(*r.index, *r.fields, row);
      }
    }
    state = State::Browse;
    pending.clear();
    ShowStoredRow(row);
    for (TableObserver* o : observers) o->RowChanged(self, row);
  }

  void Unlink() {
    if (link.Linked()) {
      // The master's list must lose this table, or the master would later reach into a table that
      // is linked elsewhere or gone.
      auto& ds = link.master->impl_->details;
      ds.erase(std::remove(ds.begin(), ds.end(), this), ds.end());
    }
    link.Clear();
  }

  void ResolveLink() {
    if (!link.Linked()) return;
    const Impl& m = *link.master->impl_;
    // Positions are looked up again by name, since new definitions on either side may have moved
    // the fields.
    link.master_fields = m.FindAll(link.master_names);
    link.detail_fields = FindAll(link.detail_names);
    for (std::size_t i = 0; i < link.master_fields.size(); ++i) {
      const FieldType mt = m.defs[link.master_fields[i]].type;
      const FieldType dt = defs[link.detail_fields[i]].type;
      // An Integer may feed a Float, because normalizing turns an int32 into a double. The reverse
      // is refused, as an Integer field takes no double.
      if (mt != dt && !(mt == FieldType::Integer && dt == FieldType::Float)) {
        throw std::runtime_error("Campo '" + m.defs[link.master_fields[i]].name + "' da tabela " +
                                 m.name + " não corresponde ao campo '" +
                                 defs[link.detail_fields[i]].name + "' da tabela " + name);
      }
    }
    // A closed table has no rows to index; Store adds later ones one by one.
    if (active) BuildIndex(link.index, link.detail_fields);
    link.Forget();
  }
};

// ---- Table

Table::Table(std::string name, std::vector<FieldDef> defs) : impl_(std::make_unique<Impl>(*this)) {
  // The name is set first, because SetDefs puts it in its error messages.
  impl_->name = std::move(name);
  impl_->SetDefs(std::move(defs));
}

// Undoes the link in both directions. Details left behind have no master any more and show all
// their rows.
Table::~Table() {
  impl_->Unlink();
  for (Impl* d : impl_->details) d->link.Clear();
}

const std::string& Table::Name() const { return impl_->name; }

void Table::SetFieldDefs(std::vector<FieldDef> defs) {
  // Stored cells are laid out by the slots of the definitions, so the fields cannot change under
  // open rows.
  if (impl_->active) {
    throw std::runtime_error("Tabela " + impl_->name +
                             " aberta: os campos só mudam com a tabela fechada");
  }
  impl_->SetDefs(std::move(defs));
  // Links hold field positions, so this table's own link and those of its details must be resolved
  // again. The indexes wait for CreateDataSet.
  impl_->ResolveLink();
  for (Impl* d : impl_->details) d->ResolveLink();
}

const std::vector<FieldDef>& Table::FieldDefs() const { return impl_->defs; }

std::size_t Table::FieldIndex(std::string_view name) const { return impl_->Find(name); }

const FieldDef& Table::Field(std::string_view name) const { return impl_->defs[impl_->Find(name)]; }

std::string Table::DisplayLabel(std::size_t field) const {
  if (field >= impl_->defs.size()) {
    throw std::runtime_error("Campo " + std::to_string(field) + " não existe na tabela " +
                             impl_->name);
  }
  const FieldDef& d = impl_->defs[field];
  return d.display_label.empty() ? d.name : d.display_label;
}

void Table::CreateDataSet() {
  Impl& m = *impl_;
  // Comes before Reset, so that an index over an unknown field throws while the old rows are still
  // there. On an open table, the rows and a pending change are dropped, not posted.
  for (auto& ix : m.indexes) m.ResolveIndex(ix);
  m.Reset();
  m.active = true;
  m.state = State::Browse;
  m.NotifyReset();
}

// Unlike CreateDataSet, it keeps the rows of a table that is already open.
void Table::Open() {
  if (!impl_->active) CreateDataSet();
}

void Table::Close() {
  // Observers hear of a close only when the table was open. A row being edited is dropped without
  // a post.
  const bool was_active = impl_->active;
  impl_->Reset();
  impl_->active = false;
  impl_->state = State::Inactive;
  if (was_active) impl_->NotifyReset();
}

// Takes a stored row number from 0, not a visible position, so neither the link nor the pending
// row plays a part. The error message counts rows from 1.
Value Table::ValueAt(std::size_t row, std::size_t field) const {
  const Impl& m = *impl_;
  m.RequireActive();
  if (field >= m.defs.size()) {
    throw std::runtime_error("Campo " + std::to_string(field) + " não existe na tabela " + m.name);
  }
  if (row >= m.rows.size()) {
    throw std::runtime_error("Registro " + std::to_string(row + 1) + " não existe na tabela " +
                             m.name);
  }
  if (m.slot_of[field] < 0) return std::monostate{};
  return m.FromCell(field, m.RowCell(static_cast<std::uint32_t>(row), field));
}

// Checks the fields and looks up their slots once, so the pass over the rows repeats no such work.
// The callback gets the same buffer for each row, so it must copy what it wants to keep. Hidden
// rows are included and the pending row is not.
void Table::ReadStoredRows(
    std::span<const std::size_t> fields,
    const std::function<void(std::size_t, std::span<const StoredCell>)>& row) const {
  const Impl& m = *impl_;
  m.RequireActive();
  // Per field asked: its slot (-1: calculated, always empty) and whether
  // it is a text, an integer or a float.
  enum class Kind { Text, Integer, Float };
  struct Read {
    int slot;
    Kind kind;
  };
  std::vector<Read> reads;
  reads.reserve(fields.size());
  for (const std::size_t f : fields) {
    if (f >= m.defs.size()) {
      throw std::runtime_error("Campo " + std::to_string(f) + " não existe na tabela " + m.name);
    }
    const FieldType type = m.defs[f].type;
    if (type == FieldType::Date || type == FieldType::DateTime) {
      throw std::runtime_error("Campo " + m.defs[f].name + " não é de texto nem de número na tabela " +
                               m.name);
    }
    reads.push_back({m.slot_of[f], type == FieldType::String    ? Kind::Text
                                   : type == FieldType::Integer ? Kind::Integer
                                                                : Kind::Float});
  }
  std::vector<StoredCell> cells(fields.size());
  for (std::size_t r = 0; r < m.rows.size(); ++r) {
    const Cell* stored = m.versions.Cells(m.rows[r]);
    for (std::size_t i = 0; i < reads.size(); ++i) {
      StoredCell& out = cells[i];
      // Without this, a null or calculated field would show the value of the row before.
      out = StoredCell{};
      if (reads[i].slot < 0) continue;
      const Cell& c = stored[static_cast<std::size_t>(reads[i].slot)];
      if (c.null) continue;
      switch (reads[i].kind) {
        case Kind::Text:
          out.text = detail::TextOf(c, m.texts);
          break;
        case Kind::Integer:
          out.number = detail::CellInt32(c);
          break;
        case Kind::Float:
          out.number = detail::CellFloat(c);
          break;
      }
    }
    row(r, cells);
  }
}

// Gives the bytes in the pool without a copy, so the view must not be used after Close or
// CreateDataSet clears the texts. A null and an empty text look the same here; ValueAt tells them
// apart.
std::string_view Table::TextViewAt(std::size_t row, std::size_t field) const {
  const Impl& m = *impl_;
  m.RequireActive();
  if (field >= m.defs.size() || m.defs[field].type != FieldType::String) {
    throw std::runtime_error("Campo " + std::to_string(field) + " não é de texto na tabela " +
                             m.name);
  }
  if (row >= m.rows.size()) {
    throw std::runtime_error("Registro " + std::to_string(row + 1) + " não existe na tabela " +
                             m.name);
  }
  if (m.slot_of[field] < 0) return {};
  const Cell& c = m.RowCell(static_cast<std::uint32_t>(row), field);
  if (c.null) return {};
  return detail::TextOf(c, m.texts);
}

// Counts rows hidden by the link too, but not one being appended. A closed table gives 0 and does
// not throw.
std::size_t Table::StoredRowCount() const { return impl_->rows.size(); }

void Table::AddObserver(TableObserver* observer) {
  auto& list = impl_->observers;
  // Adding an observer twice still brings one call per event. The pointer is not owned, so the
  // observer must be removed before it is destroyed.
  if (std::find(list.begin(), list.end(), observer) == list.end()) list.push_back(observer);
}

void Table::RemoveObserver(TableObserver* observer) {
  auto& list = impl_->observers;
  list.erase(std::remove(list.begin(), list.end(), observer), list.end());
}

bool Table::Active() const { return impl_->active; }

void Table::Append() {
  Impl& m = *impl_;
  m.RequireActive();
  m.CheckBrowseMode();
  m.Sync();
  m.pending.assign(m.defs.size(), Value{});
  // The new row starts with the master's key, already in the form the detail fields store, so it
  // will show among the master's rows unless those fields are changed.
  if (m.link.Linked() && m.link.GetMode() == detail::MasterLink::Mode::Key) {
    for (std::size_t i = 0; i < m.link.detail_fields.size(); ++i)
      m.pending[m.link.detail_fields[i]] = m.link.Key()[i];
  }
  m.modified = false;
  m.state = State::Insert;
}

void Table::Edit() {
  Impl& m = *impl_;
  m.RequireActive();
  // A second Edit keeps the values set so far; reloading them would lose the changes.
  if (m.state == State::Insert || m.state == State::Edit) return;
  m.Sync();
  if (m.ViewSize() == 0) {
    throw std::runtime_error("Tabela " + m.name + " vazia: não há registro para editar");
  }
  m.edit_row = m.ViewRow(m.pos.cur);
  // The pending row reuses its storage: it is read only in insert or edit state.
  m.pending.resize(m.defs.size());
  for (std::size_t f = 0; f < m.defs.size(); ++f)
    m.pending[f] = m.FromStored(f, static_cast<std::uint32_t>(m.edit_row));
  m.modified = false;
  m.state = State::Edit;
}

void Table::Post() {
  Impl& m = *impl_;
  m.RequireActive();
  if (m.state != State::Insert && m.state != State::Edit) return;
  if (before_post) {
    before_post(*this);
    // The callback may have posted or cancelled the row itself. Pending is then empty, and Store
    // would read past its end.
    if (m.state != State::Insert && m.state != State::Edit) return;
  }
  m.Store();
}

void Table::Cancel() {
  impl_->RequireActive();
  impl_->Cancel();
}

Table::State Table::GetState() const { return impl_->state; }

// The order matters: posting can move the position and Sync can refill the visible rows, so the
// position is set last.
void Table::First() {
  Impl& m = *impl_;
  m.RequireActive();
  m.CheckBrowseMode();
  m.Sync();
  m.pos.cur = 0;
  m.pos.bof = true;
  m.pos.eof = m.ViewSize() == 0;
}

void Table::Next() {
  Impl& m = *impl_;
  m.RequireActive();
  m.CheckBrowseMode();
  m.Sync();
  // At the end cur stays and only eof is set: with three rows, the third Next after First leaves
  // cur at 2, so a loop until Eof sees each row once. Adding to cur also avoids the wrap that
  // subtracting 1 from an empty size would bring.
  if (m.pos.cur + 1 < m.ViewSize()) {
    ++m.pos.cur;
    m.pos.bof = false;
  } else {
    m.pos.eof = true;
  }
}

void Table::Last() {
  Impl& m = *impl_;
  m.RequireActive();
  m.CheckBrowseMode();
  m.Sync();
  const std::size_t n = m.ViewSize();
  m.pos.cur = n == 0 ? 0 : n - 1;
  // Set although cur stands on the last row, whose fields can still be read.
  m.pos.eof = true;
  m.pos.bof = n == 0;
}

bool Table::Eof() const {
  const Impl& m = *impl_;
  if (!m.active) return true;
  m.Sync();
  // Also asks for the size, because the stored mark alone does not say whether any row shows.
  return m.pos.eof || m.ViewSize() == 0;
}

bool Table::Bof() const {
  const Impl& m = *impl_;
  if (!m.active) return true;
  m.Sync();
  return m.pos.bof || m.ViewSize() == 0;
}

std::size_t Table::RecordCount() const {
  impl_->RequireActive();
  impl_->Sync();
  return impl_->ViewSize();
}

std::size_t Table::RecNo() const {
  const Impl& m = *impl_;
  m.RequireActive();
  // A row being appended has no position yet, so it gives 0, as an empty table does; stored rows
  // count from 1.
  if (m.state == State::Insert) return 0;
  m.Sync();
  return m.ViewSize() == 0 ? 0 : m.pos.cur + 1;
}

Value Table::Get(std::string_view field) const {
  impl_->RequireActive();
  return GetAt(impl_->Find(field));
}

Value Table::GetAt(std::size_t f) const {
  const Impl& m = *impl_;
  m.RequireActive();
  if (f >= m.defs.size()) {
    throw std::runtime_error("Campo " + std::to_string(f) + " não existe na tabela " + m.name);
  }
  // In insert and edit state the pending row is read and no stored row need show. Otherwise this
  // check gives CurrentValue the row it relies on.
  if (m.state != State::Insert && m.state != State::Edit) {
    m.Sync();
    if (m.ViewSize() == 0) {
      throw std::runtime_error("Tabela " + m.name + " vazia: não há registro para ler o campo '" +
                               m.defs[f].name + "'");
    }
  }
  return m.CurrentValue(f);
}

void Table::Set(std::string_view field, Value value) {
  impl_->RequireActive();
  SetAt(impl_->Find(field), std::move(value));
}

void Table::SetAt(std::size_t f, Value value) {
  Impl& m = *impl_;
  m.RequireActive();
  if (f >= m.defs.size()) {
    throw std::runtime_error("Campo " + std::to_string(f) + " não existe na tabela " + m.name);
  }
  if (m.state != State::Insert && m.state != State::Edit) {
    throw std::runtime_error("Tabela " + m.name + " não está em edição nem em inclusão: campo '" +
                             m.defs[f].name + "' não pode ser alterado");
  }
  if (m.defs[f].calculated) {
    throw std::runtime_error("Campo calculado '" + m.defs[f].name + "' da tabela " + m.name +
                             " não pode ser alterado");
  }
  // A value of the wrong type throws before pending or modified changes. Since the stored form
  // goes into pending, a read before the post already gives the cut text, or 5.0 for a 5 set in a
  // Float.
  m.Normalize(f, value);
  m.pending[f] = std::move(value);
  m.modified = true;
}

bool Table::IsNull(std::string_view field) const {
  return std::holds_alternative<std::monostate>(Get(field));
}

std::string Table::AsString(std::string_view field) const { return ValueText(Get(field)); }

// An empty value matches none of the branches and gives an empty text.
std::string ValueText(const Value& v) {
  std::string out;
  std::visit(
      [&out](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::string>) {
          out = x;
        } else if constexpr (std::is_same_v<T, std::int32_t>) {
          out = std::to_string(x);
        } else if constexpr (std::is_same_v<T, double>) {
          out = env::ShortestNumberText(x);
        } else if constexpr (std::is_same_v<T, env::Date> || std::is_same_v<T, env::DateTime>) {
          out = env::DayMonthYearText(x);
        }
      },
      v);
  return out;
}

// An empty value counts as 0. A text is parsed and throws when it holds no number, and a date
// throws in any case.
double Table::AsFloat(std::string_view field) const {
  const Value v = Get(field);
  if (std::holds_alternative<std::monostate>(v)) return 0;
  if (auto* d = std::get_if<double>(&v)) return *d;
  if (auto* i = std::get_if<std::int32_t>(&v)) return *i;
  if (auto* s = std::get_if<std::string>(&v)) {
    if (const auto d = env::DecimalNumberInText(*s)) return *d;
    throw std::runtime_error("'" + *s + "' não é um valor numérico válido (campo '" +
                             impl_->defs[impl_->Find(field)].name + "' da tabela " + impl_->name +
                             ")");
  }
  throw std::runtime_error("Campo '" + impl_->defs[impl_->Find(field)].name + "' da tabela " +
                           impl_->name + " não é numérico");
}

std::int32_t Table::AsInteger(std::string_view field) const {
  const Value v = Get(field);
  if (std::holds_alternative<std::monostate>(v)) return 0;
  if (auto* i = std::get_if<std::int32_t>(&v)) return *i;
  const std::string& fname = impl_->defs[impl_->Find(field)].name;
  if (auto* d = std::get_if<double>(&v)) {
    // Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3. The range is tested before the
    // cast, which would be undefined outside it; a NaN fails both tests and throws as well.
    const double r = std::round(*d);
    if (r >= std::numeric_limits<std::int32_t>::min() &&
        r <= std::numeric_limits<std::int32_t>::max()) {
      return static_cast<std::int32_t>(r);
    }
    throw std::runtime_error("Valor do campo '" + fname + "' da tabela " + impl_->name +
                             " fora da faixa de inteiros");
  }
  if (auto* s = std::get_if<std::string>(&v)) {
    if (const auto n = env::Int32InText(*s)) return *n;
    throw std::runtime_error("'" + *s + "' não é um valor inteiro válido (campo '" + fname +
                             "' da tabela " + impl_->name + ")");
  }
  throw std::runtime_error("Campo '" + fname + "' da tabela " + impl_->name + " não é numérico");
}

bool Table::Locate(const std::vector<std::string>& fields, const std::vector<Value>& values,
                   LocateOptions options) {
  Impl& m = *impl_;
  m.RequireActive();
  if (fields.size() != values.size()) {
    throw std::runtime_error("Busca na tabela " + m.name + ": " + std::to_string(fields.size()) +
                             " campos e " + std::to_string(values.size()) + " valores");
  }
  const std::vector<std::size_t> fs = m.FindAll(fields);
  // Values are compared as given (not cut to the width); numbers compare by
  // value whatever their type.
  std::vector<Value> want;
  for (std::size_t i = 0; i < fs.size(); ++i) {
    const FieldDef& d = m.defs[fs[i]];
    const Value& v = values[i];
    if (d.calculated) {
      throw std::runtime_error("Campo calculado '" + d.name + "' da tabela " + m.name +
                               " não serve para busca");
    }
    // Normalizing would refuse a double here, while the codec compares it as a number: 3.0 finds a
    // stored 3, and 3.5 finds nothing.
    if (d.type == FieldType::Integer && std::holds_alternative<double>(v)) {
      want.push_back(v);
    } else if (d.type == FieldType::String) {
      if (!std::holds_alternative<std::monostate>(v) && !std::holds_alternative<std::string>(v)) {
        m.ThrowType(fs[i]);
      }
      // A text wider than the field, or one with trailing blanks, finds nothing here, as stored
      // texts have neither.
      want.push_back(v);
    } else {
      m.Normalize(fs[i], want.emplace_back(v));
    }
  }
  // Comes after the checks of the arguments, so a bad search throws before it posts a pending row.
  m.CheckBrowseMode();
  m.Sync();
  for (std::size_t pos = 0; pos < m.ViewSize(); ++pos) {
    const std::uint32_t row = m.ViewRow(pos);
    // Starts as true, so a search with no fields stops at the first visible row. A miss leaves the
    // position alone.
    bool match = true;
    for (std::size_t i = 0; i < fs.size() && match; ++i) {
      match = m.CellEquals(fs[i], m.RowCell(row, fs[i]), want[i], options.case_insensitive);
    }
    if (match) return m.GoTo(pos);
  }
  return false;
}

void Table::AddIndex(std::string name, std::vector<std::string> fields) {
  Impl& m = *impl_;
  Impl::Index ix;
  ix.name = std::move(name);
  ix.names = std::move(fields);
  // Without definitions the names cannot be resolved yet; CreateDataSet does it later.
  if (!m.defs.empty()) m.ResolveIndex(ix);
  // Takes in the rows stored so far; from here on Store keeps the index up to date.
  if (m.active) m.BuildIndex(ix.rows, ix.fields);
  m.indexes.push_back(std::move(ix));
}

bool Table::FindKey(const std::vector<std::string>& fields, const std::vector<Value>& values) {
  Impl& m = *impl_;
  m.RequireActive();
  // A lookup per row of a long run: its few fields and values live on the stack.
  std::array<std::byte, 768> stack;
  // Falls back on the heap when the stack bytes run out. It must be declared before the vectors
  // that draw on it, so that it is destroyed after them.
  std::pmr::monotonic_buffer_resource arena(stack.data(), stack.size());
  std::pmr::vector<std::size_t> fs(&arena);
  fs.reserve(fields.size());
  for (const auto& f : fields) fs.push_back(m.Find(f));
  if (fields.size() != values.size()) {
    throw std::runtime_error("Busca na tabela " + m.name + ": " + std::to_string(fields.size()) +
                             " campos e " + std::to_string(values.size()) + " valores");
  }
  const Impl::Index* index = nullptr;
  for (const auto& ix : m.indexes) {
    // The fields asked for must lead the index in the same order: an index over A and B serves A
    // or A, B, but not B or B, A. The first that fits, in the order they were added, is taken.
    if (!fs.empty() && fs.size() <= ix.fields.size() &&
        std::equal(fs.begin(), fs.end(), ix.fields.begin())) {
      index = &ix;
      break;
    }
  }
  if (index == nullptr) {
    throw std::runtime_error("Nenhum índice da tabela " + m.name + " tem os campos '" +
                             JoinNames(fields) + "'");
  }
  std::pmr::vector<Value> want(&arena);
  want.reserve(fs.size());
  // The values take their stored form so that they hash like the cells. Unlike in Locate, a long
  // text is cut to the width and a double for an Integer field throws.
  for (std::size_t i = 0; i < fs.size(); ++i) m.Normalize(fs[i], want.emplace_back(values[i]));
  m.CheckBrowseMode();
  m.Sync();

  if (fs.size() == index->fields.size()) {
    for (const std::uint32_t row : index->rows.RowsOf(m.KeyOfValues(index->fields, want))) {
      bool match = true;
      for (std::size_t i = 0; i < fs.size() && match; ++i) {
        match = m.CellEquals(fs[i], m.RowCell(row, fs[i]), want[i], false);
      }
      if (!match) continue;
      // The index covers all stored rows, so a match that the link hides has no position and the
      // search goes on along the chain.
      if (const auto at = m.link.PositionOf(row)) return m.GoTo(*at);
    }
    return false;
  }
  // A leading part of the index: no hash for it, so look through the rows.
  for (std::size_t pos = 0; pos < m.ViewSize(); ++pos) {
    const std::uint32_t row = m.ViewRow(pos);
    bool match = true;
    for (std::size_t i = 0; i < fs.size() && match; ++i) {
      match = m.CellEquals(fs[i], m.RowCell(row, fs[i]), want[i], false);
    }
    if (match) return m.GoTo(pos);
  }
  return false;
}

void Table::SetMaster(Table* master, std::vector<std::string> master_fields,
                      std::vector<std::string> detail_fields) {
  Impl& m = *impl_;
  // A null master ends the link, and the field lists are ignored.
  if (master == nullptr) {
    m.Unlink();
    return;
  }
  // With itself as master, Sync would call itself without end.
  if (master == this) {
    throw std::runtime_error("Tabela " + m.name + " não pode ser mestre de si mesma");
  }
  if (master_fields.empty() || master_fields.size() != detail_fields.size()) {
    throw std::runtime_error("Ligação da tabela " + m.name + " com a tabela " + master->Name() +
                             ": os campos mestre e detalhe não se correspondem");
  }
  // Resolve before changing anything, so that a bad name leaves the old link.
  master->impl_->FindAll(master_fields);
  m.FindAll(detail_fields);
  m.Unlink();
  m.link.master = master;
  m.link.master_names = std::move(master_fields);
  m.link.detail_names = std::move(detail_fields);
  master->impl_->details.push_back(&m);
  try {
    // The types of the fields are compared only here, when the old link is already gone, so a
    // mismatch leaves the table with no master.
    m.ResolveLink();
  } catch (...) {
    m.Unlink();
    throw;
  }
}

// Writes the stored rows whatever the link shows. A row still being edited is not posted first, so
// its changes are missing.
std::string Table::SaveToString() const {
  const Impl& m = *impl_;
  m.RequireActive();
  std::string out;
  packet::Write(out, m.defs, m.stored, m.versions, m.texts);
  return out;
}

void Table::SaveToFile(const std::filesystem::path& path) const {
  env::WriteFileWhole(path, SaveToString());
}

std::size_t Table::AllocatedBytes() const {
  const Impl& m = *impl_;
  // Counts by capacity, so room reserved but not used is included. Definitions, pending values and
  // scratch storage are left out.
  std::size_t n = m.versions.Bytes() + m.texts.Bytes() + m.rows.capacity() * sizeof(std::uint32_t) +
                  m.link.Bytes();
  for (const auto& ix : m.indexes) n += ix.rows.Bytes();
  return n;
}

void CopyStoredRows(const Table& from, Table& to) {
  // Empties the target first, so the two must be different tables. Only the current version of
  // each row is copied.
  to.CreateDataSet();
  const auto& defs = from.FieldDefs();
  for (std::size_t row = 0; row < from.StoredRowCount(); ++row) {
    to.Append();
    for (std::size_t f = 0; f < defs.size(); ++f) {
      // Fields are matched by name, so the target needs a field that can be set for each stored
      // field of the source. Its types and widths apply to the values, and each Post runs its
      // before_post and observers.
      if (!defs[f].calculated) to.Set(defs[f].name, from.ValueAt(row, f));
    }
    to.Post();
  }
}

}  // namespace memtable
