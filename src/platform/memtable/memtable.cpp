#include "platform/memtable/memtable.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <memory_resource>
#include <new>
#include <type_traits>
#include <span>
#include <stdexcept>
#include <unordered_map>

#include "platform/env/encoding.h"
#include "platform/env/files.h"
#include "platform/env/numbers.h"
#include "platform/memtable/datapacket.h"
#include "platform/memtable/text_pool.h"

namespace memtable {
namespace {

// A stored value: 12 bytes of payload and a null mark, 16 bytes in all.
// Integers and dates use w[0]; doubles and date-times w[0..1]; texts keep
// their arena chunk, offset and length.
struct Cell {
  std::array<std::uint32_t, 3> w{};
  bool null = true;
};
static_assert(sizeof(Cell) == 16);

Cell Int64Cell(std::int64_t v) {
  Cell c;
  std::memcpy(c.w.data(), &v, sizeof v);
  c.null = false;
  return c;
}
std::int64_t CellInt64(const Cell& c) {
  std::int64_t v;
  std::memcpy(&v, c.w.data(), sizeof v);
  return v;
}
Cell FloatCell(double v) {
  Cell c;
  std::memcpy(c.w.data(), &v, sizeof v);
  c.null = false;
  return c;
}
double CellFloat(const Cell& c) {
  double v;
  std::memcpy(&v, c.w.data(), sizeof v);
  return v;
}
Cell Int32Cell(std::int32_t v) {
  Cell c;
  c.w[0] = static_cast<std::uint32_t>(v);
  c.null = false;
  return c;
}
std::int32_t CellInt32(const Cell& c) { return static_cast<std::int32_t>(c.w[0]); }

std::int32_t DaysOf(env::Date d) {
  return static_cast<std::int32_t>(std::chrono::sys_days{d}.time_since_epoch().count());
}
env::Date DateOfDays(std::int32_t days) {
  return env::Date{std::chrono::sys_days{std::chrono::days{days}}};
}

// Texts of a table in a pool: a version copied by an edit shares the texts
// of the version it replaces, and texts that repeat row after row are kept
// once.
class TextArena {
 public:
  Cell Store(std::string_view text) {
    const TextRef ref = pool_.Store(text);
    Cell c;
    c.null = false;
    c.w = {ref.chunk, ref.offset, ref.length};
    return c;
  }
  std::string_view Get(const Cell& c) const { return pool_.Get({c.w[0], c.w[1], c.w[2]}); }
  void Clear() { pool_.Clear(); }
  std::size_t Bytes() const { return pool_.Bytes(); }

 private:
  TextPool pool_;
};

// Row versions in creation order, in chunks so that growth never copies
// (nor briefly doubles) what is already stored.
class VersionStore {
 public:
  void Reset(std::size_t width) {
    width_ = width;
    chunks_.clear();
    states_.clear();
  }
  // A version's cells are written whole by the caller before any is read,
  // so a new chunk is not cleared first: its pages are touched only as rows
  // fill them.
  std::uint32_t Add() {
    const auto v = static_cast<std::uint32_t>(states_.size());
    if (v % kPerChunk == 0) {
      chunks_.push_back(std::make_unique_for_overwrite<std::byte[]>(kPerChunk * width_ * sizeof(Cell)));
    }
    states_.push_back(0);
    return v;
  }
  Cell* Cells(std::uint32_t v) { return Chunk(v / kPerChunk) + (v % kPerChunk) * width_; }
  const Cell* Cells(std::uint32_t v) const {
    return const_cast<VersionStore*>(this)->Chunk(v / kPerChunk) + (v % kPerChunk) * width_;
  }
  std::uint8_t& State(std::uint32_t v) { return states_[v]; }
  std::uint8_t State(std::uint32_t v) const { return states_[v]; }
  std::uint32_t Count() const { return static_cast<std::uint32_t>(states_.size()); }
  std::size_t Bytes() const {
    return chunks_.size() * kPerChunk * width_ * sizeof(Cell) +
           chunks_.capacity() * sizeof(chunks_[0]) + states_.capacity();
  }

 private:
  static_assert(std::is_trivially_copyable_v<Cell> && std::is_trivially_destructible_v<Cell>);
  // Cells live in the chunk's bytes, as trivially copyable objects may.
  Cell* Chunk(std::size_t c) { return std::launder(reinterpret_cast<Cell*>(chunks_[c].get())); }

  static constexpr std::uint32_t kPerChunk = 1024;
  std::size_t width_ = 0;
  std::vector<std::unique_ptr<std::byte[]>> chunks_;
  std::vector<std::uint8_t> states_;
};

struct LogEntry {
  std::uint32_t version, replaced, kind;
};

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

std::string TrimRight(std::string s) {
  const auto end = s.find_last_not_of(' ');
  s.erase(end == std::string::npos ? 0 : end + 1);
  return s;
}

// Appends the bytes that identify a value in an index key; the same bytes
// come from a cell and from a lookup value of the same field.
void AppendKeyBytes(std::string& key, const Cell& c) {
  key += c.null ? '\0' : '\1';
  if (!c.null) key.append(reinterpret_cast<const char*>(c.w.data()), sizeof c.w);
}
void AppendKeyText(std::string& key, std::string_view text) {
  key += '\1';
  const auto n = static_cast<std::uint32_t>(text.size());
  key.append(reinterpret_cast<const char*>(&n), sizeof n);
  key.append(text);
}

// Rows by the hash of their key: an open-addressed table of hashes, each
// heading a chain of rows in row order through one link per row, so that
// adding a row costs no allocation of its own. Rows of different keys may
// share a hash; readers compare the fields themselves.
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

  void Add(std::size_t hash, std::uint32_t row) {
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
      std::uint32_t at = slot.head;
      while (next_[at] != kNone && next_[at] < row) at = next_[at];
      next_[row] = next_[at];
      next_[at] = row;
    }
  }

  void Remove(std::size_t hash, std::uint32_t row) {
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
      if (slot->tail == row) slot->tail = before;
      next_[at] = kNone;
      return;
    }
  }

  void Clear() {
    slots_.clear();
    next_.clear();
    used_ = 0;
  }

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

  Slot& Insert(std::size_t hash) {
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
  void Grow() {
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

  std::vector<Slot> slots_;          // a power of two in size, at most half used
  std::vector<std::uint32_t> next_;  // the next row of the same hash, per row
  std::size_t used_ = 0;
};

}  // namespace

struct Table::Impl {
  struct Index {
    std::string name;
    std::vector<std::string> names;
    std::vector<std::size_t> fields;
    KeyIndex rows;
  };

  enum class LinkMode { All, None, Key };

  explicit Impl(Table& t) : self(t) {}

  Table& self;
  std::string name;
  std::vector<FieldDef> defs;
  std::unordered_map<std::string, std::size_t> by_name;  // lower-case name
  std::vector<int> slot_of;                              // -1 for calculated
  std::vector<std::size_t> stored;                       // slot to field

  bool active = false;
  State state = State::Inactive;
  VersionStore versions;
  TextArena texts;
  std::vector<std::uint32_t> rows;  // current version of each row
  std::vector<LogEntry> log;
  std::vector<Index> indexes;

  // Position among the visible rows.
  mutable std::size_t cur = 0;
  mutable bool eof = true;
  mutable bool bof = true;

  // The row being appended or edited.
  std::vector<Value> pending;
  std::vector<Cell> scratch_cells;  // reused by Store
  mutable std::string key_bytes;    // reused by KeyOfRow and KeyOfValues
  bool modified = false;
  std::size_t edit_row = 0;

  // Detail side of a master/detail link.
  Table* master = nullptr;
  std::vector<std::string> master_names, detail_names;
  std::vector<std::size_t> master_fields, detail_fields;
  mutable bool link_known = false;
  mutable LinkMode link_mode = LinkMode::All;
  mutable std::vector<Value> link_key;
  mutable std::vector<Value> link_key_scratch;  // reused by Sync
  mutable std::vector<std::uint32_t> view;      // visible rows when filtered
  // The rows by their values of detail_fields, so that a move of the master
  // costs a lookup and not a pass over all rows.
  Index link_index;
  // Master side.
  std::vector<Impl*> details;

  std::vector<TableObserver*> observers;
  void NotifyReset() const {
    for (TableObserver* o : observers) o->TableReset(self);
  }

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
    std::unordered_map<std::string, std::size_t> names;
    std::vector<int> slots;
    std::vector<std::size_t> st;
    for (std::size_t i = 0; i < new_defs.size(); ++i) {
      const FieldDef& d = new_defs[i];
      if (d.name.empty()) throw std::runtime_error("Campo sem nome na tabela " + name);
      if (!names.emplace(Lower(d.name), i).second) {
        throw std::runtime_error("Campo '" + d.name + "' duplicado na tabela " + name);
      }
      if (d.type == FieldType::String && d.size <= 0) {
        throw std::runtime_error("Campo '" + d.name + "' da tabela " + name + " sem tamanho");
      }
      slots.push_back(d.calculated ? -1 : static_cast<int>(st.size()));
      if (!d.calculated) st.push_back(i);
    }
    defs = std::move(new_defs);
    by_name = std::move(names);
    slot_of = std::move(slots);
    stored = std::move(st);
  }

  std::size_t Find(std::string_view field) const {
    // Callers nearly always spell the name as declared: a pass over the few
    // names costs less than folding the letter case and hashing.
    for (std::size_t i = 0; i < defs.size(); ++i) {
      const std::string& n = defs[i].name;
      if (n.size() == field.size() && n[0] == field[0] && n == field) return i;
    }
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
      if (defs[f].calculated) {
        throw std::runtime_error("Campo calculado '" + defs[f].name + "' no índice " + ix.name +
                                 " da tabela " + name);
      }
    }
  }

  // ---- values

  // The value as the field stores it: checked against the field's type, a
  // text cut to the width in characters and without trailing blanks.
  Value Normalize(std::size_t f, Value v) const {
    const FieldDef& d = defs[f];
    if (std::holds_alternative<std::monostate>(v)) return v;
    switch (d.type) {
      case FieldType::String:
        if (auto* s = std::get_if<std::string>(&v)) {
          const auto width = static_cast<std::size_t>(d.size);
          if (s->size() > width && env::Utf8Length(*s) > width) {
            return TrimRight(env::Utf8Prefix(*s, width));
          }
          return TrimRight(std::move(*s));
        }
        break;
      case FieldType::Integer:
        if (std::holds_alternative<std::int32_t>(v)) return v;
        break;
      case FieldType::Float:
        if (std::holds_alternative<double>(v)) return v;
        if (auto* i = std::get_if<std::int32_t>(&v)) return static_cast<double>(*i);
        break;
      case FieldType::Date:
        if (std::holds_alternative<env::Date>(v)) return v;
        break;
      case FieldType::DateTime:
        if (std::holds_alternative<env::DateTime>(v)) return v;
        break;
    }
    ThrowType(f);
  }

  Cell ToCell(std::size_t f, const Value& v) {
    if (std::holds_alternative<std::monostate>(v)) return Cell{};
    switch (defs[f].type) {
      case FieldType::String:
        return texts.Store(std::get<std::string>(v));
      case FieldType::Integer:
        return Int32Cell(std::get<std::int32_t>(v));
      case FieldType::Float:
        return FloatCell(std::get<double>(v));
      case FieldType::Date:
        return Int32Cell(DaysOf(std::get<env::Date>(v)));
      case FieldType::DateTime:
        return Int64Cell(std::get<env::DateTime>(v).time_since_epoch().count());
    }
    return Cell{};
  }

  Value FromCell(std::size_t f, const Cell& c) const {
    if (c.null) return std::monostate{};
    switch (defs[f].type) {
      case FieldType::String:
        return std::string(texts.Get(c));
      case FieldType::Integer:
        return CellInt32(c);
      case FieldType::Float:
        return CellFloat(c);
      case FieldType::Date:
        return DateOfDays(CellInt32(c));
      case FieldType::DateTime:
        return env::DateTime{std::chrono::milliseconds{CellInt64(c)}};
    }
    return std::monostate{};
  }

  // Whether a stored cell equals a normalized value of its field.
  bool CellEquals(std::size_t f, const Cell& c, const Value& v, bool ignore_case) const {
    if (std::holds_alternative<std::monostate>(v)) return c.null;
    if (c.null) return false;
    switch (defs[f].type) {
      case FieldType::String: {
        const auto& s = std::get<std::string>(v);
        const std::string_view t = texts.Get(c);
        return ignore_case ? env::Utf8Upper(t) == env::Utf8Upper(s) : t == s;
      }
      case FieldType::Integer:
        if (auto* d = std::get_if<double>(&v)) return static_cast<double>(CellInt32(c)) == *d;
        return CellInt32(c) == std::get<std::int32_t>(v);
      case FieldType::Float:
        return CellFloat(c) == std::get<double>(v);
      case FieldType::Date:
        return CellInt32(c) == DaysOf(std::get<env::Date>(v));
      case FieldType::DateTime:
        return CellInt64(c) == std::get<env::DateTime>(v).time_since_epoch().count();
    }
    return false;
  }

  const Cell& RowCell(std::uint32_t row, std::size_t f) const {
    return versions.Cells(rows[row])[static_cast<std::size_t>(slot_of[f])];
  }

  // ---- index keys

  // An index keeps its rows by a hash of their key bytes; rows whose keys
  // differ may share a hash, so lookups compare the fields themselves. The
  // bytes are built in one buffer reused by every key.
  static std::size_t HashOf(const std::string& bytes) {
    return std::hash<std::string_view>{}(bytes);
  }

  std::size_t KeyOfRow(const Index& ix, std::uint32_t row) const {
    std::string& key = key_bytes;
    key.clear();
    for (const std::size_t f : ix.fields) {
      const Cell& c = RowCell(row, f);
      if (defs[f].type == FieldType::String && !c.null) {
        AppendKeyText(key, texts.Get(c));
      } else if (defs[f].type == FieldType::Float && !c.null && CellFloat(c) == 0) {
        AppendKeyBytes(key, FloatCell(0.0));  // 0 and -0 are one key
      } else {
        AppendKeyBytes(key, c);
      }
    }
    return HashOf(key);
  }

  std::size_t KeyOfValues(const Index& ix, std::span<const Value> values) const {
    std::string& key = key_bytes;
    key.clear();
    for (std::size_t i = 0; i < ix.fields.size(); ++i) {
      const std::size_t f = ix.fields[i];
      const Value& v = values[i];
      if (std::holds_alternative<std::monostate>(v)) {
        AppendKeyBytes(key, Cell{});
        continue;
      }
      switch (defs[f].type) {
        case FieldType::String:
          AppendKeyText(key, std::get<std::string>(v));
          break;
        case FieldType::Integer:
          AppendKeyBytes(key, Int32Cell(std::get<std::int32_t>(v)));
          break;
        case FieldType::Float: {
          const double d = std::get<double>(v);
          AppendKeyBytes(key, FloatCell(d == 0 ? 0.0 : d));
          break;
        }
        case FieldType::Date:
          AppendKeyBytes(key, Int32Cell(DaysOf(std::get<env::Date>(v))));
          break;
        case FieldType::DateTime:
          AppendKeyBytes(key, Int64Cell(std::get<env::DateTime>(v).time_since_epoch().count()));
          break;
      }
    }
    return HashOf(key);
  }

  void IndexAdd(Index& ix, std::uint32_t row) { ix.rows.Add(KeyOfRow(ix, row), row); }
  void IndexRemove(Index& ix, std::uint32_t row, std::size_t key) { ix.rows.Remove(key, row); }
  void BuildIndex(Index& ix) {
    ix.rows.Clear();
    for (std::uint32_t r = 0; r < rows.size(); ++r) IndexAdd(ix, r);
  }

  // ---- visible rows

  bool Filtered() const { return master != nullptr && link_mode != LinkMode::All; }
  std::size_t ViewSize() const { return Filtered() ? view.size() : rows.size(); }
  std::uint32_t ViewRow(std::size_t pos) const {
    return Filtered() ? view[pos] : static_cast<std::uint32_t>(pos);
  }
  bool HasCurrent() const {
    if (!active) return false;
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
    if (state == State::Insert || state == State::Edit) return pending[f];
    if (slot_of[f] < 0) return std::monostate{};
    return FromCell(f, RowCell(ViewRow(cur), f));
  }

  bool RowMatchesLink(std::uint32_t row) const {
    for (std::size_t i = 0; i < detail_fields.size(); ++i) {
      if (!CellEquals(detail_fields[i], RowCell(row, detail_fields[i]), link_key[i], false)) {
        return false;
      }
    }
    return true;
  }

  // Brings the visible rows in line with the master's current row; called at
  // the start of every operation that sees rows, since the master may have
  // moved or changed in between.
  void Sync() const {
    if (master == nullptr) return;
    const Impl& m = *master->impl_;
    if (MasterStillOnKey(m)) return;
    LinkMode mode = LinkMode::All;
    std::vector<Value>& key = link_key_scratch;
    key.clear();
    if (m.active) {
      if (m.HasCurrent()) {
        mode = LinkMode::Key;
        for (std::size_t i = 0; i < master_fields.size(); ++i) {
          key.push_back(Normalize(detail_fields[i], m.CurrentValue(master_fields[i])));
        }
      } else {
        mode = LinkMode::None;
      }
    }
    if (link_known && mode == link_mode && key == link_key) return;
    link_known = true;
    link_mode = mode;
    link_key.swap(key);
    view.clear();
    if (mode == LinkMode::Key && active) {
      for (const std::uint32_t row : link_index.rows.RowsOf(KeyOfValues(link_index, link_key))) {
        if (RowMatchesLink(row)) view.push_back(row);
      }
    }
    cur = 0;
    bof = true;
    eof = ViewSize() == 0;
  }

  // Whether the master still stands on a stored row with the key of the
  // visible rows; compares its cells in place, so the many calls of Sync
  // that find nothing changed cost no copies.
  bool MasterStillOnKey(const Impl& m) const {
    if (!link_known || link_mode != LinkMode::Key || !m.active || m.state != State::Browse) {
      return false;
    }
    m.Sync();
    if (m.ViewSize() == 0) return false;
    const std::uint32_t row = m.ViewRow(m.cur);
    for (std::size_t i = 0; i < master_fields.size(); ++i) {
      const std::size_t f = master_fields[i];
      if (m.slot_of[f] < 0 || !m.CellEquals(f, m.RowCell(row, f), link_key[i], false)) {
        return false;
      }
    }
    return true;
  }

  // After a row was stored: keeps it in the visible rows when it belongs
  // there and makes it the current row.
  void ShowStoredRow(std::uint32_t row) {
    if (Filtered()) {
      const auto pos = std::lower_bound(view.begin(), view.end(), row);
      const bool present = pos != view.end() && *pos == row;
      const bool belongs = link_mode == LinkMode::Key && RowMatchesLink(row);
      if (belongs && !present) view.insert(pos, row);
      if (!belongs && present) view.erase(pos);
      if (belongs) {
        cur = static_cast<std::size_t>(std::lower_bound(view.begin(), view.end(), row) -
                                       view.begin());
      } else if (cur >= view.size()) {
        cur = view.empty() ? 0 : view.size() - 1;
      }
    } else {
      cur = row;
    }
    eof = ViewSize() == 0;
    bof = false;
  }

  // ---- state changes

  // Leaves insert or edit state as navigation does: a changed row is posted,
  // an untouched one dropped.
  void CheckBrowseMode() {
    if (state != State::Insert && state != State::Edit) return;
    if (modified) {
      self.Post();
    } else {
      Cancel();
    }
  }

  void Cancel() {
    if (state != State::Insert && state != State::Edit) return;
    pending.clear();
    modified = false;
    state = State::Browse;
  }

  void Reset() {
    versions.Reset(stored.size());
    texts.Clear();
    rows = {};
    log = {};
    pending.clear();
    modified = false;
    for (auto& ix : indexes) ix.rows.Clear();
    link_index.rows.Clear();
    cur = 0;
    eof = bof = true;
    link_known = false;
    view.clear();
  }

  void Store() {
    Sync();
    // Cells first, so that a failure leaves the stored rows as they were.
    // Every slot is written below, for a new row and for an edit alike.
    std::vector<Cell>& cells = scratch_cells;
    cells.resize(stored.size());
    if (state == State::Insert) {
      for (std::size_t s = 0; s < stored.size(); ++s)
        cells[s] = ToCell(stored[s], pending[stored[s]]);
      const std::uint32_t v = versions.Add();
      std::copy(cells.begin(), cells.end(), versions.Cells(v));
      versions.State(v) = 4;
      log.push_back({v + 1, 0, 4});
      const auto row = static_cast<std::uint32_t>(rows.size());
      rows.push_back(v);
      for (auto& ix : indexes) IndexAdd(ix, row);
      if (master != nullptr) IndexAdd(link_index, row);
      state = State::Browse;
      pending.clear();
      ShowStoredRow(row);
      for (TableObserver* o : observers) o->RowAppended(self, row);
      return;
    }
    const auto row = static_cast<std::uint32_t>(edit_row);
    const std::uint32_t old = rows[row];
    for (std::size_t s = 0; s < stored.size(); ++s) {
      const std::size_t f = stored[s];
      const Cell& before = versions.Cells(old)[s];
      const Value& now = pending[f];
      // An unchanged text keeps pointing at the stored bytes.
      if (defs[f].type == FieldType::String && !before.null &&
          std::holds_alternative<std::string>(now) &&
          texts.Get(before) == std::get<std::string>(now)) {
        cells[s] = before;
      } else {
        cells[s] = ToCell(f, now);
      }
    }
    // Only the indexes over a changed cell need their keys looked at (an
    // edit of a quantity leaves every key as it was).
    std::vector<Index*> all;
    const auto consider = [&](Index& ix) {
      for (const std::size_t f : ix.fields) {
        const Cell& before = versions.Cells(old)[static_cast<std::size_t>(slot_of[f])];
        const Cell& now = cells[static_cast<std::size_t>(slot_of[f])];
        if (before.null != now.null || before.w != now.w) {
          all.push_back(&ix);
          return;
        }
      }
    };
    for (Index& ix : indexes) consider(ix);
    if (master != nullptr) consider(link_index);
    std::vector<std::size_t> old_keys;
    for (const Index* ix : all) old_keys.push_back(KeyOfRow(*ix, row));
    const std::uint32_t v = versions.Add();
    std::copy(cells.begin(), cells.end(), versions.Cells(v));
    const std::uint8_t old_state = versions.State(old);
    versions.State(v) = static_cast<std::uint8_t>(8 | (old_state & 4));
    versions.State(old) = static_cast<std::uint8_t>(old_state + 1);
    log.push_back({v + 1, old + 1, 8});
    rows[row] = v;
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (KeyOfRow(*all[i], row) != old_keys[i]) {
        IndexRemove(*all[i], row, old_keys[i]);
        IndexAdd(*all[i], row);
      }
    }
    state = State::Browse;
    pending.clear();
    ShowStoredRow(row);
    for (TableObserver* o : observers) o->RowChanged(self, row);
  }

  void Unlink() {
    if (master != nullptr) {
      auto& ds = master->impl_->details;
      ds.erase(std::remove(ds.begin(), ds.end(), this), ds.end());
    }
    master = nullptr;
    master_names.clear();
    detail_names.clear();
    master_fields.clear();
    detail_fields.clear();
    link_known = false;
    link_mode = LinkMode::All;
    view.clear();
    link_index = Index{};
  }

  void ResolveLink() {
    if (master == nullptr) return;
    const Impl& m = *master->impl_;
    master_fields = m.FindAll(master_names);
    detail_fields = FindAll(detail_names);
    for (std::size_t i = 0; i < master_fields.size(); ++i) {
      const FieldType mt = m.defs[master_fields[i]].type;
      const FieldType dt = defs[detail_fields[i]].type;
      if (mt != dt && !(mt == FieldType::Integer && dt == FieldType::Float)) {
        throw std::runtime_error("Campo '" + m.defs[master_fields[i]].name + "' da tabela " +
                                 m.name + " não corresponde ao campo '" +
                                 defs[detail_fields[i]].name + "' da tabela " + name);
      }
    }
    link_index.fields = detail_fields;
    if (active) BuildIndex(link_index);
    link_known = false;
  }
};

// ---- Table

Table::Table(std::string name, std::vector<FieldDef> defs) : impl_(std::make_unique<Impl>(*this)) {
  impl_->name = std::move(name);
  impl_->SetDefs(std::move(defs));
}

Table::~Table() {
  impl_->Unlink();
  for (Impl* d : impl_->details) {
    d->master = nullptr;
    d->link_known = false;
    d->link_mode = Impl::LinkMode::All;
    d->view.clear();
    d->link_index = Impl::Index{};
  }
}

const std::string& Table::Name() const { return impl_->name; }

void Table::SetFieldDefs(std::vector<FieldDef> defs) {
  if (impl_->active) {
    throw std::runtime_error("Tabela " + impl_->name +
                             " aberta: os campos só mudam com a tabela fechada");
  }
  impl_->SetDefs(std::move(defs));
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
  for (auto& ix : m.indexes) m.ResolveIndex(ix);
  m.Reset();
  m.active = true;
  m.state = State::Browse;
  m.NotifyReset();
}

void Table::Open() {
  if (!impl_->active) CreateDataSet();
}

void Table::Close() {
  const bool was_active = impl_->active;
  impl_->Reset();
  impl_->active = false;
  impl_->state = State::Inactive;
  if (was_active) impl_->NotifyReset();
}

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

std::size_t Table::StoredRowCount() const { return impl_->rows.size(); }

void Table::AddObserver(TableObserver* observer) {
  auto& list = impl_->observers;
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
  if (m.master != nullptr && m.link_mode == Impl::LinkMode::Key) {
    for (std::size_t i = 0; i < m.detail_fields.size(); ++i)
      m.pending[m.detail_fields[i]] = m.link_key[i];
  }
  m.modified = false;
  m.state = State::Insert;
}

void Table::Edit() {
  Impl& m = *impl_;
  m.RequireActive();
  if (m.state == State::Insert || m.state == State::Edit) return;
  m.Sync();
  if (m.ViewSize() == 0) {
    throw std::runtime_error("Tabela " + m.name + " vazia: não há registro para editar");
  }
  m.edit_row = m.ViewRow(m.cur);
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
    if (m.state != State::Insert && m.state != State::Edit) return;
  }
  m.Store();
}

void Table::Cancel() {
  impl_->RequireActive();
  impl_->Cancel();
}

Table::State Table::GetState() const { return impl_->state; }

void Table::First() {
  Impl& m = *impl_;
  m.RequireActive();
  m.CheckBrowseMode();
  m.Sync();
  m.cur = 0;
  m.bof = true;
  m.eof = m.ViewSize() == 0;
}

void Table::Next() {
  Impl& m = *impl_;
  m.RequireActive();
  m.CheckBrowseMode();
  m.Sync();
  if (m.cur + 1 < m.ViewSize()) {
    ++m.cur;
    m.bof = false;
  } else {
    m.eof = true;
  }
}

void Table::Last() {
  Impl& m = *impl_;
  m.RequireActive();
  m.CheckBrowseMode();
  m.Sync();
  const std::size_t n = m.ViewSize();
  m.cur = n == 0 ? 0 : n - 1;
  m.eof = true;
  m.bof = n == 0;
}

bool Table::Eof() const {
  const Impl& m = *impl_;
  if (!m.active) return true;
  m.Sync();
  return m.eof || m.ViewSize() == 0;
}

bool Table::Bof() const {
  const Impl& m = *impl_;
  if (!m.active) return true;
  m.Sync();
  return m.bof || m.ViewSize() == 0;
}

std::size_t Table::RecordCount() const {
  impl_->RequireActive();
  impl_->Sync();
  return impl_->ViewSize();
}

std::size_t Table::RecNo() const {
  const Impl& m = *impl_;
  m.RequireActive();
  if (m.state == State::Insert) return 0;
  m.Sync();
  return m.ViewSize() == 0 ? 0 : m.cur + 1;
}

Value Table::Get(std::string_view field) const {
  const Impl& m = *impl_;
  m.RequireActive();
  const std::size_t f = m.Find(field);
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
  Impl& m = *impl_;
  m.RequireActive();
  const std::size_t f = m.Find(field);
  if (m.state != State::Insert && m.state != State::Edit) {
    throw std::runtime_error("Tabela " + m.name + " não está em edição nem em inclusão: campo '" +
                             m.defs[f].name + "' não pode ser alterado");
  }
  if (m.defs[f].calculated) {
    throw std::runtime_error("Campo calculado '" + m.defs[f].name + "' da tabela " + m.name +
                             " não pode ser alterado");
  }
  m.pending[f] = m.Normalize(f, std::move(value));
  m.modified = true;
}

bool Table::IsNull(std::string_view field) const {
  return std::holds_alternative<std::monostate>(Get(field));
}

std::string Table::AsString(std::string_view field) const {
  const Value v = Get(field);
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
    if (d.type == FieldType::Integer && std::holds_alternative<double>(v)) {
      want.push_back(v);
    } else if (d.type == FieldType::String) {
      if (!std::holds_alternative<std::monostate>(v) && !std::holds_alternative<std::string>(v)) {
        m.ThrowType(fs[i]);
      }
      want.push_back(v);
    } else {
      want.push_back(m.Normalize(fs[i], v));
    }
  }
  m.CheckBrowseMode();
  m.Sync();
  for (std::size_t pos = 0; pos < m.ViewSize(); ++pos) {
    const std::uint32_t row = m.ViewRow(pos);
    bool match = true;
    for (std::size_t i = 0; i < fs.size() && match; ++i) {
      match = m.CellEquals(fs[i], m.RowCell(row, fs[i]), want[i], options.case_insensitive);
    }
    if (match) {
      m.cur = pos;
      m.eof = false;
      m.bof = pos == 0;
      return true;
    }
  }
  return false;
}

void Table::AddIndex(std::string name, std::vector<std::string> fields) {
  Impl& m = *impl_;
  Impl::Index ix;
  ix.name = std::move(name);
  ix.names = std::move(fields);
  if (!m.defs.empty()) m.ResolveIndex(ix);
  if (m.active) m.BuildIndex(ix);
  m.indexes.push_back(std::move(ix));
}

bool Table::FindKey(const std::vector<std::string>& fields, const std::vector<Value>& values) {
  Impl& m = *impl_;
  m.RequireActive();
  // A lookup per row of a long run: its few fields and values live on the stack.
  std::array<std::byte, 768> stack;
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
  for (std::size_t i = 0; i < fs.size(); ++i) want.push_back(m.Normalize(fs[i], values[i]));
  m.CheckBrowseMode();
  m.Sync();

  auto go = [&m](std::size_t pos) {
    m.cur = pos;
    m.eof = false;
    m.bof = pos == 0;
    return true;
  };
  if (fs.size() == index->fields.size()) {
    for (const std::uint32_t row : index->rows.RowsOf(m.KeyOfValues(*index, want))) {
      bool match = true;
      for (std::size_t i = 0; i < fs.size() && match; ++i) {
        match = m.CellEquals(fs[i], m.RowCell(row, fs[i]), want[i], false);
      }
      if (!match) continue;
      if (!m.Filtered()) return go(row);
      const auto pos = std::lower_bound(m.view.begin(), m.view.end(), row);
      if (pos != m.view.end() && *pos == row) {
        return go(static_cast<std::size_t>(pos - m.view.begin()));
      }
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
    if (match) return go(pos);
  }
  return false;
}

void Table::SetMaster(Table* master, std::vector<std::string> master_fields,
                      std::vector<std::string> detail_fields) {
  Impl& m = *impl_;
  if (master == nullptr) {
    m.Unlink();
    return;
  }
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
  m.master = master;
  m.master_names = std::move(master_fields);
  m.detail_names = std::move(detail_fields);
  master->impl_->details.push_back(&m);
  try {
    m.ResolveLink();
  } catch (...) {
    m.Unlink();
    throw;
  }
}

std::string Table::SaveToString() const {
  const Impl& m = *impl_;
  m.RequireActive();
  std::string out;
  out.reserve(256 + m.versions.Count() * (16 + m.stored.size() * 24));
  out += packet::kHeader;
  out += "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>";
  // " NAME=\"" per stored field, for the ROW attributes.
  std::vector<std::string> attr_open;
  for (const std::size_t f : m.stored) {
    const FieldDef& d = m.defs[f];
    out += "<FIELD attrname=\"";
    packet::AppendText(out, d.name);
    out += "\" fieldtype=\"";
    out += packet::TypeName(d.type);
    out += '"';
    if (d.type == FieldType::String) {
      out += " WIDTH=\"";
      packet::AppendInteger(out, d.size);
      out += '"';
    }
    out += "/>";
    attr_open.push_back(" " + env::Utf8ToCp1252(d.name) + "=\"");
  }
  out += "</FIELDS>";
  if (m.log.empty()) {
    out += "<PARAMS/>";
  } else {
    out += "<PARAMS CHANGE_LOG=\"";
    bool first = true;
    for (const LogEntry& e : m.log) {
      for (const std::uint32_t n : {e.version, e.replaced, e.kind}) {
        if (!first) out += ' ';
        first = false;
        packet::AppendInteger(out, n);
      }
    }
    out += "\"/>";
  }
  out += "</METADATA><ROWDATA>";
  for (std::uint32_t v = 0; v < m.versions.Count(); ++v) {
    out += "<ROW RowState=\"";
    packet::AppendInteger(out, m.versions.State(v));
    out += '"';
    const Cell* cells = m.versions.Cells(v);
    for (std::size_t s = 0; s < m.stored.size(); ++s) {
      const Cell& c = cells[s];
      if (c.null) continue;
      out += attr_open[s];
      switch (m.defs[m.stored[s]].type) {
        case FieldType::String:
          packet::AppendText(out, m.texts.Get(c));
          break;
        case FieldType::Integer:
          packet::AppendInteger(out, CellInt32(c));
          break;
        case FieldType::Float:
          packet::AppendFloat(out, CellFloat(c));
          break;
        case FieldType::Date:
          packet::AppendDate(out, CellInt32(c));
          break;
        case FieldType::DateTime:
          packet::AppendDateTime(out, CellInt64(c));
          break;
      }
      out += '"';
    }
    out += "/>";
  }
  out += "</ROWDATA></DATAPACKET>";
  return out;
}

void Table::SaveToFile(const std::filesystem::path& path) const {
  env::WriteFileWhole(path, SaveToString());
}

std::size_t Table::AllocatedBytes() const {
  const Impl& m = *impl_;
  std::size_t n = m.versions.Bytes() + m.texts.Bytes() + m.rows.capacity() * sizeof(std::uint32_t) +
                  m.log.capacity() * sizeof(LogEntry) + m.view.capacity() * sizeof(std::uint32_t);
  auto index_bytes = [](const Impl::Index& ix) { return ix.rows.Bytes(); };
  for (const auto& ix : m.indexes) n += index_bytes(ix);
  n += index_bytes(m.link_index);
  return n;
}

}  // namespace memtable
