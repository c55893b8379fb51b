// An in-memory table: typed, named fields; rows appended, edited and posted
// one at a time; read and written by field name; searched by key fields;
// linked as detail to a master table; saved as an XML data packet.
//
// Every table keeps a change log from CreateDataSet on: posting an appended
// row creates a row version with state 4; posting an edit creates a new full
// version (state 8, plus 4 when the replaced version holds 4) and adds 1 to
// the replaced version's state, which is history from then on. Only current
// versions are rows: navigation, counts and searches see no history.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/env/datetime.h"

namespace memtable {

enum class FieldType { String, Integer, Float, Date, DateTime };

struct FieldDef {
  std::string name;
  FieldType type = FieldType::String;
  int size = 0;                // width in characters for String fields
  bool calculated = false;     // never stored: always empty, not in packets
  std::string display_label;   // empty: the field name is the label
  std::string display_format;  // number picture such as "#,##0.###"
};

// std::monostate is the empty (null) value, distinct from 0 and from "".
using Value =
    std::variant<std::monostate, std::string, std::int32_t, double, env::Date, env::DateTime>;

struct LocateOptions {
  bool case_insensitive = false;
};

class Table;

// Told of changes to a table's rows, so that a view of it can follow without
// copying it. Notices arrive synchronously, on the thread that changes it.
class TableObserver {
 public:
  virtual ~TableObserver() = default;
  // All rows were dropped or the table was re-created: Close, CreateDataSet,
  // or Open of a closed table.
  virtual void TableReset(const Table& table) = 0;
  // A new row was stored at the end, at this 0-based position.
  virtual void RowAppended(const Table& table, std::size_t row) = 0;
  // An edited row was stored in place.
  virtual void RowChanged(const Table& table, std::size_t row) = 0;
};

// A value as Table::AsString gives it: "" for empty, numbers in their
// shortest decimal form, dates as dd/mm/yyyy.
std::string ValueText(const Value& value);

class Table {
 public:
  explicit Table(std::string name, std::vector<FieldDef> defs = {});
  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  const std::string& Name() const;

  // Field definitions (only while closed).
  void SetFieldDefs(std::vector<FieldDef> defs);
  const std::vector<FieldDef>& FieldDefs() const;
  // Index of a field by name, without regard to letter case; throws naming
  // the table and the field when there is none.
  std::size_t FieldIndex(std::string_view name) const;
  const FieldDef& Field(std::string_view name) const;
  std::string DisplayLabel(std::size_t field) const;

  // Creates the table empty from its definitions and opens it; the change log
  // starts empty.
  void CreateDataSet();
  // Close discards the rows and the change log; Open on a closed table
  // behaves as CreateDataSet.
  void Open();
  void Close();
  bool Active() const;

  // Editing. Append and Edit put the table in insert or edit state; Set
  // writes the pending row; Post stores it (running the before-post hook
  // first) and Cancel drops it. Navigation posts a pending row first.
  void Append();
  void Edit();
  void Post();
  void Cancel();
  enum class State { Inactive, Browse, Insert, Edit };
  State GetState() const;

  void First();
  void Next();
  void Last();
  bool Eof() const;
  bool Bof() const;
  // Rows visible (the master's detail rows when linked).
  std::size_t RecordCount() const;
  // 1-based position of the current row among the visible rows; 0 when none.
  std::size_t RecNo() const;

  // Reads and writes by field name. Get throws on a closed table, an unknown
  // field or an empty table. Set checks the value's type against the field
  // (Integer accepts int32; Float accepts double and int32; String accepts
  // text, cut to the field width in characters with trailing blanks dropped;
  // Date and DateTime accept their types) and throws naming the table and the
  // field otherwise; it stores nothing on error.
  Value Get(std::string_view field) const;
  // The same by the field's place (FieldIndex), for loops over many rows.
  Value GetAt(std::size_t field) const;
  void Set(std::string_view field, Value value);
  void SetAt(std::size_t field, Value value);
  bool IsNull(std::string_view field) const;
  std::string AsString(std::string_view field) const;    // "" for empty
  double AsFloat(std::string_view field) const;          // 0 for empty
  std::int32_t AsInteger(std::string_view field) const;  // 0 for empty

  // The stored value of a field in the row at a 0-based position among the
  // stored rows (in the order appended), without moving the current row or
  // re-filtering a detail table: for views that read the table in place. A pending row is not seen;
  // calculated fields are empty. Throws on a closed table or a position or field out of range.
  Value ValueAt(std::size_t row, std::size_t field) const;
  // The same for a String field, without a copy: the bytes stay valid until
  // the table changes. Empty for an empty cell; throws as ValueAt does, and
  // on a field that is no String.
  std::string_view TextViewAt(std::size_t row, std::size_t field) const;
  // Stored rows, current versions only, whatever a master link shows.
  std::size_t StoredRowCount() const;

  // One cell as ReadStoredRows gives it: the text of a String field (valid
  // until the table changes), the number of an Integer or Float field; an
  // empty cell reads "" or 0.
  struct StoredCell {
    std::string_view text;
    double number = 0;
  };
  // Reads some fields of every stored row in one pass, in the order stored,
  // without building values: `row` gets each row's position and its cells,
  // in the order of `fields`. Throws as ValueAt does, and on a field of
  // dates.
  void ReadStoredRows(std::span<const std::size_t> fields,
                      const std::function<void(std::size_t, std::span<const StoredCell>)>& row) const;

  // Observers are not owned and must be removed before they are destroyed.
  void AddObserver(TableObserver* observer);
  void RemoveObserver(TableObserver* observer);

  // Moves to the first visible row whose fields equal the values (texts
  // compared ignoring letter case when asked); false leaves the position.
  bool Locate(const std::vector<std::string>& fields, const std::vector<Value>& values,
              LocateOptions options = {});

  // Lookup through an index. AddIndex declares one on the given fields
  // (before or after CreateDataSet); FindKey moves to the row whose indexed
  // fields equal values (compared as stored: cut and trimmed, exact case).
  // FindKey on fields that no index covers throws naming the table.
  void AddIndex(std::string name, std::vector<std::string> fields);
  bool FindKey(const std::vector<std::string>& fields, const std::vector<Value>& values);

  // Master/detail link: the table shows only the rows whose detail_fields
  // equal the master's current master_fields, and a new row takes those
  // values. Pass nullptr to unlink.
  void SetMaster(Table* master, std::vector<std::string> master_fields,
                 std::vector<std::string> detail_fields);

  // Runs before each row is stored; may Set fields; an exception cancels the
  // post and leaves the row pending.
  std::function<void(Table&)> before_post;

  // The XML data packet of all row versions and the change log.
  std::string SaveToString() const;
  // Writes the packet; the file system's error text is thrown on failure.
  void SaveToFile(const std::filesystem::path& path) const;

  // Bytes the table holds for its rows, versions, texts, log and indexes.
  std::size_t AllocatedBytes() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// `to` created anew with the stored rows of `from` (open), field by field by
// name: the calculated ones are left to be worked out again.
void CopyStoredRows(const Table& from, Table& to);

}  // namespace memtable
