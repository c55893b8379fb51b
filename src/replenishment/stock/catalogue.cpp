/*
 * Asks the store's system catalogue about a table's columns and indexes and turns the answers into
 * the facts that decide between one pass and keyed lookups. ReadKeyedTable leads: it reads the
 * columns, tests each key column for plain comparison, then walks the index columns. KeyText and
 * its blank-dropping variant build the hash keys that rely on those facts. The catalogue reads and
 * the row count replace the SQL of the query they are given and close it after a normal read, so
 * the caller must not be in the middle of reading from it.
 */
#include "replenishment/stock/catalogue.h"

#include <algorithm>
#include <charconv>

#include "platform/db/error.h"
#include "platform/db/query.h"
#include "replenishment/sql/statements.h"

namespace replenishment::catalogue {
namespace {

// Field types of the catalogue (rdb$fields.rdb$field_type).
constexpr std::int64_t kTypeChar = 14;
constexpr std::int64_t kTypeVarchar = 37;
constexpr std::int64_t kTypeSmallint = 7;
constexpr std::int64_t kTypeInteger = 8;
constexpr std::int64_t kTypeBigint = 16;
// Character set whose texts are bytes padded with NUL, not with blanks.
constexpr std::int64_t kCharsetOctets = 1;

// Catalogue names are CHAR(31), padded with blanks.
std::string CatalogueName(const db::Field& field) {
  return std::string(WithoutTrailingBlanks(field.AsString()));
}

}  // namespace

std::string_view WithoutTrailingBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Product "AB", size "M" and colour 5 give "2:AB1:M5". The colour needs no length because it ends
// the text. Blanks count here: "AB " and "AB" give different keys.
std::string KeyText(std::string_view product, std::string_view size, std::int64_t colour) {
  // One text made in place: it is built for every stock row read.
  char numbers[3][24];
  // Each call needs a row of `numbers` of its own, since the views returned point into it until
  // the key is put together. 24 characters hold any 64-bit number with its sign.
  auto write = [&](int i, auto n) {
    return std::string_view(numbers[i],
                            static_cast<std::size_t>(
                                std::to_chars(numbers[i], numbers[i] + sizeof numbers[i], n).ptr -
                                numbers[i]));
  };
  const std::string_view product_length = write(0, product.size());
  const std::string_view size_length = write(1, size.size());
  const std::string_view colour_text = write(2, colour);
  std::string key;
  key.reserve(product_length.size() + product.size() + size_length.size() + size.size() +
              colour_text.size() + 2);
  key += product_length;
  key += ':';
  key += product;
  key += size_length;
  key += ':';
  key += size;
  key += colour_text;
  return key;
}

std::string KeyAsTheStoreCompares(std::string_view product, std::string_view size,
                                  std::int64_t colour) {
  return KeyText(WithoutTrailingBlanks(product), WithoutTrailingBlanks(size), colour);
}

std::map<std::string, Column> ReadColumns(db::Query& store, std::string_view table) {
  std::map<std::string, Column> columns;
  store.ClearSql();
  store.AddSql(sql::kTableColumns);
  store.SetParams({std::string(table)});
  for (store.Open(); !store.Eof(); store.Next()) {
    Column c;
    c.type = store.FieldByName("field_type").AsInteger();
    c.scale = store.FieldByName("field_scale").AsInteger();
    c.charset = store.FieldByName("charset_id").AsInteger();
    c.length = store.FieldByName("text_length").AsInteger();
    c.charset_name = CatalogueName(store.FieldByName("charset_name"));
    c.collation_name = CatalogueName(store.FieldByName("collation_name"));
    // The name is stored without its padding, otherwise a search for "COD_PROD" would miss it.
    columns[CatalogueName(store.FieldByName("field_name"))] = c;
  }
  store.Close();
  return columns;
}

bool ComparesBytes(const Column& c) {
  if (c.type != kTypeChar && c.type != kTypeVarchar) return false;
  // A NUL-padded column is refused because the keys drop only blanks at the end. Any collation
  // other than the two accepted below may hold different bytes equal, which a hash would miss.
  if (c.charset == kCharsetOctets || c.collation_name.empty()) return false;
  return c.collation_name == c.charset_name || c.collation_name == "UCS_BASIC";
}

bool WholeNumber(const Column& c) {
  // A scale other than 0 means a decimal kept as an integer: 1.50 at scale -2 is stored as 150.
  return (c.type == kTypeSmallint || c.type == kTypeInteger || c.type == kTypeBigint) &&
         c.scale == 0;
}

bool IndexServes(db::Query& store, std::string_view table, const std::set<std::string>& lookup,
                 const std::string& column) {
  // Each index's columns in order.
  store.ClearSql();
  store.AddSql(sql::kTableIndexColumns);
  store.SetParams({std::string(table)});
  bool serves = false;
  std::string index;
  bool leading = false;  // still inside the index's leading run
  for (store.Open(); !store.Eof(); store.Next()) {
    const std::string name = CatalogueName(store.FieldByName("index_name"));
    const std::string field = CatalogueName(store.FieldByName("field_name"));
    // Relies on the rows coming index by index, each index's columns in order. With all three
    // stock keys in `lookup` and COD_PROD as `column`, an index on (TAMANHO, COD_PROD) serves, but
    // one led by a column outside the keys does not.
    if (name != index) {
      index = name;
      leading = true;
    }
    if (!leading) continue;
    if (field == column) {
      serves = true;
    } else if (lookup.count(field) == 0) {
      leading = false;
    }
  }
  store.Close();
  return serves;
}

KeyedTable ReadKeyedTable(db::Query& store, std::string_view table,
                          const std::vector<KeyColumn>& keys,
                          const std::vector<std::string>& values) {
  KeyedTable result;
  result.columns = ReadColumns(store, table);
  const auto has = [&](const std::string& name) { return result.columns.count(name) > 0; };
  result.columns_found =
      std::ranges::all_of(keys, [&](const KeyColumn& k) { return has(k.name); }) &&
      std::ranges::all_of(values, has);
  // Leaves the two remaining answers false, and protects `at` and `front` below from a missing
  // column or an empty key list.
  if (!result.columns_found || keys.empty()) return result;
  result.hash_compares_as_server = std::ranges::all_of(keys, [&](const KeyColumn& k) {
    const Column& c = result.columns.at(k.name);
    return k.kind == KeyColumn::Kind::Text ? ComparesBytes(c) : WholeNumber(c);
  });
  std::set<std::string> lookup;
  for (const KeyColumn& k : keys) lookup.insert(k.name);
  result.lookup_index = IndexServes(store, table, lookup, keys.front().name);
  return result;
}

std::size_t CountRowsUpTo(db::Query& store, const char* statement, std::size_t limit) {
  store.ClearSql();
  store.AddSql(statement);
  store.SetParams({static_cast<std::int64_t>(limit)});
  store.Open();
  const std::int64_t counted = store.FieldByName("n").AsInteger();
  store.Close();
  // A negative count becomes 0 before the cast, which would otherwise turn it into a huge number.
  return static_cast<std::size_t>(std::max<std::int64_t>(counted, 0));
}

bool PassMayFallBack(const db::Error& failure) {
  return !failure.TimedOut() && failure.GetKind() != db::Error::Kind::Cancelled;
}

}  // namespace replenishment::catalogue
