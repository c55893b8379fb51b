// What a Firebird store's catalogue says about one of its tables: whether a
// hash of its key texts compares as the server does, and whether an index
// serves a lookup by those keys. The stock read and the locations of the
// short report both choose between one pass over a table and keyed lookups
// from it, because the store's keys and indexes are the installation's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace db {
class Error;
class Query;
}

namespace replenishment::catalogue {

struct Column {
  std::int64_t type = 0;
  std::int64_t scale = 0;
  std::int64_t charset = 0;
  std::int64_t length = 0;  // in characters, for texts
  std::string charset_name;
  std::string collation_name;
};

// The table's columns by name as the catalogue keeps it (upper case, no
// padding). Throws the server's error.
std::map<std::string, Column> ReadColumns(db::Query& store, std::string_view table);

// A text compared byte for byte: the character set's own binary collation.
bool ComparesBytes(const Column& c);
bool WholeNumber(const Column& c);

// Whether an active index of the table serves a lookup on the given
// columns by `column`: the index's leading run of `lookup` columns holds it,
// so the lookup reads the rows of that value at most.
bool IndexServes(db::Query& store, std::string_view table, const std::set<std::string>& lookup,
                 const std::string& column);

// A key column of a table read into a hash map and how its value must
// compare there as on the server.
struct KeyColumn {
  std::string name;
  enum class Kind { Text, WholeNumber } kind = Kind::Text;
};

// What the catalogue says about a table looked up by its keys.
struct KeyedTable {
  std::map<std::string, Column> columns;  // every column of the table; none: no table
  // Every key column and every one of `values` exists.
  bool columns_found = false;
  // Every text key compares byte for byte and every number key is whole, so
  // a hash of the values compares as the server (when columns_found).
  bool hash_compares_as_server = false;
  // An active index serves a lookup by the keys led by the first (asked
  // only when columns_found).
  bool lookup_index = false;
};
KeyedTable ReadKeyedTable(db::Query& store, std::string_view table,
                          const std::vector<KeyColumn>& keys,
                          const std::vector<std::string>& values);

// The server pads the shorter text with blanks before comparing, so blanks
// at the end never count; nothing else is dropped.
std::string_view WithoutTrailingBlanks(std::string_view text);

// Product, size and colour as one text for a hash table, lengths first so
// that no text can run into the next; KeyAsTheStoreCompares drops the
// blanks at the end first.
std::string KeyText(std::string_view product, std::string_view size, std::int64_t colour);
std::string KeyAsTheStoreCompares(std::string_view product, std::string_view size,
                                  std::int64_t colour);

// The number of rows of the table, counting no further than `limit`; reads
// at most that many. `statement` counts the rows of the table with the limit
// bound.
std::size_t CountRowsUpTo(db::Query& store, const char* statement, std::size_t limit);

// Whether a failed pass over a table leaves the keyed lookups to try: not
// once a bound passed or the work was cancelled, which the run must report.
bool PassMayFallBack(const db::Error& failure);

}  // namespace replenishment::catalogue
