#include "replenishment/stock.h"

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "platform/db/query.h"
#include "replenishment/statements.h"

namespace replenishment {
namespace {

// Field types of the catalogue (rdb$fields.rdb$field_type).
constexpr std::int64_t kTypeChar = 14;
constexpr std::int64_t kTypeVarchar = 37;
constexpr std::int64_t kTypeSmallint = 7;
constexpr std::int64_t kTypeInteger = 8;
constexpr std::int64_t kTypeBigint = 16;
// Character set whose texts are bytes padded with NUL, not with blanks.
constexpr std::int64_t kCharsetOctets = 1;

// A null flag means the work cannot be stopped. Relaxed order is enough because the flag announces
// no other data.
bool Stopped(const std::atomic<bool>* stop) {
  return stop != nullptr && stop->load(std::memory_order_relaxed);
}

// Catalogue names are CHAR(31), padded with blanks.
std::string CatalogueName(const db::Field& field) {
  std::string name = field.AsString();
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// The server pads the shorter text with blanks before comparing, so blanks
// at the end never count; nothing else is dropped.
std::string_view WithoutTrailingBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::string HashKey(std::string_view product, std::string_view size, std::int64_t colour) {
  product = WithoutTrailingBlanks(product);
  size = WithoutTrailingBlanks(size);
  // Lengths first, so that no text can run into the next one.
  std::string key = std::to_string(product.size());
  key += ':';
  key += product;
  key += std::to_string(size.size());
  key += ':';
  key += size;
  key += std::to_string(colour);
  return key;
}

struct Column {
  std::int64_t type = 0;
  std::int64_t scale = 0;
  std::int64_t charset = 0;
  std::string charset_name;
  std::string collation_name;
};

// A text compared byte for byte: the character set's own binary collation.
bool ComparesBytes(const Column& c) {
  if (c.type != kTypeChar && c.type != kTypeVarchar) return false;
  if (c.charset == kCharsetOctets || c.collation_name.empty()) return false;
  return c.collation_name == c.charset_name || c.collation_name == "UCS_BASIC";
}

bool WholeNumber(const Column& c) {
  return (c.type == kTypeSmallint || c.type == kTypeInteger || c.type == kTypeBigint) &&
         c.scale == 0;
}

}  // namespace

StockCatalogue ReadStockCatalogue(db::Query& store) {
  std::map<std::string, Column> columns;
  store.ClearSql();
  store.AddSql(sql::kStockColumns);
  store.SetParams({std::string(sql::kStockTableName)});
  for (store.Open(); !store.Eof(); store.Next()) {
    Column c;
    c.type = store.FieldByName("field_type").AsInteger();
    c.scale = store.FieldByName("field_scale").AsInteger();
    c.charset = store.FieldByName("charset_id").AsInteger();
    c.charset_name = CatalogueName(store.FieldByName("charset_name"));
    c.collation_name = CatalogueName(store.FieldByName("collation_name"));
    columns[CatalogueName(store.FieldByName("field_name"))] = c;
  }
  store.Close();

  StockCatalogue result;
  const auto product = columns.find("COD_PROD");
  const auto size = columns.find("TAMANHO");
  const auto colour = columns.find("COR");
  result.columns_found = product != columns.end() && size != columns.end() &&
                         colour != columns.end() && columns.count("QUANT") > 0;
  if (!result.columns_found) return result;
  result.hash_compares_as_server =
      ComparesBytes(product->second) && ComparesBytes(size->second) && WholeNumber(colour->second);

  // Each index's columns in order; an index serves the lookup when its
  // leading run of lookup columns holds the product code.
  store.ClearSql();
  store.AddSql(sql::kStockIndexColumns);
  store.SetParams({std::string(sql::kStockTableName)});
  std::string index;
  bool leading = false;  // still inside the index's leading run
  for (store.Open(); !store.Eof(); store.Next()) {
    const std::string name = CatalogueName(store.FieldByName("index_name"));
    const std::string field = CatalogueName(store.FieldByName("field_name"));
    if (name != index) {
      index = name;
      leading = true;
    }
    if (!leading) continue;
    if (field == "COD_PROD") {
      result.lookup_index = true;
    } else if (field != "TAMANHO" && field != "COR") {
      leading = false;
    }
  }
  store.Close();
  return result;
}

bool StockTable::Read(db::Query& store, const std::function<bool(std::size_t)>& go_on) {
  rows_.clear();
  store.ClearSql();
  store.AddSql(sql::kStockPass);
  store.SetParams({});
  std::size_t read = 0;
  for (store.Open(); !store.Eof(); store.Next(), ++read) {
    if (go_on && read % kRowsBetweenQuestions == 0 && !go_on(read)) {
      store.Close();
      return false;
    }
    const db::Field product = store.FieldByName("cod_prod");
    const db::Field size = store.FieldByName("tamanho");
    const db::Field colour = store.FieldByName("cor");
    // A NULL key equals nothing.
    if (product.IsNull() || size.IsNull() || colour.IsNull()) continue;
    // The server's order: a lookup through an index fetches its rows in the
    // order of their places in the table as well, so the first row a pass
    // meets is the first row the lookup gives.
    const std::string key = HashKey(product.AsString(), size.AsString(), colour.AsInteger());
    if (rows_.find(key) != rows_.end()) continue;
    const db::Field quant = store.FieldByName("quant");
    quant_name_ = quant.Name();
    rows_.emplace(key, quant.Raw());
  }
  store.Close();
  return true;
}

std::vector<double> StockTable::Find(const std::vector<StockKey>& keys) const {
  std::vector<double> result(keys.size(), 0.0);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto it = rows_.find(HashKey(keys[i].product, keys[i].size, keys[i].colour));
    if (it != rows_.end()) result[i] = db::Field(quant_name_, it->second).AsFloat();
  }
  return result;
}

std::size_t CountRowsUpTo(db::Query& store, std::size_t limit) {
  store.ClearSql();
  store.AddSql(sql::kStockRowsUpTo);
  store.SetParams({static_cast<std::int64_t>(limit)});
  store.Open();
  const std::int64_t counted = store.FieldByName("n").AsInteger();
  store.Close();
  return static_cast<std::size_t>(std::max<std::int64_t>(counted, 0));
}

// Each key in a branch of its own so that every key gets the rows, in the
// order, that its own lookup would give.
std::vector<double> LookUpStock(db::Query& store, const std::vector<StockKey>& keys,
                                const std::atomic<bool>* stop) {
  std::vector<double> result(keys.size(), 0.0);
  if (keys.empty()) return result;
  store.ClearSql();
  store.AddSql(sql::StockBatch(sql::kStockBatchSize));
  std::vector<bool> seen;
  for (std::size_t first = 0; first < keys.size(); first += sql::kStockBatchSize) {
    if (Stopped(stop)) break;
    std::vector<db::Value> params;
    params.reserve(3 * sql::kStockBatchSize);
    for (std::size_t k = 0; k < sql::kStockBatchSize; ++k) {
      // The last batch repeats its last key to keep the one prepared text.
      const StockKey& key = keys[std::min(first + k, keys.size() - 1)];
      params.emplace_back(key.product);
      params.emplace_back(key.size);
      params.emplace_back(key.colour);
    }
    store.SetParams(std::move(params));
    seen.assign(sql::kStockBatchSize, false);
    for (store.Open(); !store.Eof(); store.Next()) {
      const auto k = static_cast<std::size_t>(store.FieldByName("k").AsInteger());
      if (k >= seen.size() || seen[k] || first + k >= keys.size()) continue;
      seen[k] = true;
      result[first + k] = store.FieldByName("quant").AsFloat();
    }
    store.Close();
  }
  return result;
}

std::vector<double> LookUpStockPerKey(db::Query& store, const std::vector<StockKey>& keys) {
  std::vector<double> result(keys.size(), 0.0);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    store.ClearSql();
    store.AddSql(sql::kStock);
    store.SetParams({keys[i].product, keys[i].size, keys[i].colour});
    store.Open();
    if (!store.Eof()) result[i] = store.FieldByName("quant").AsFloat();
    store.Close();
  }
  return result;
}

std::vector<double> ReadStock(db::Query& store, bool firebird, const StockKeys& keys,
                              const std::atomic<bool>* stop, StockMethod* used) {
  // What the pass or the count of the table raise is not reported: the
  // lookups then run and report what the store has to say, as they always
  // did.
  std::optional<StockTable> table;
  bool decide_by_keys = false;
  if (firebird) {
    try {
      const StockCatalogue catalogue = ReadStockCatalogue(store);
      if (catalogue.columns_found && catalogue.hash_compares_as_server) {
        if (!catalogue.lookup_index) {
          table.emplace();
          if (!table->Read(store, [&](std::size_t) { return !Stopped(stop); })) table.reset();
        } else if (const std::size_t rows = CountRowsUpTo(store, kPassRowsAlways);
                   rows < kPassRowsAlways) {
          // Read on unless the keys are in and their lookups cost less than
          // the rows still to read.
          table.emplace();
          const auto go_on = [&](std::size_t read) {
            if (Stopped(stop)) return false;
            const std::vector<StockKey>* known = keys(false);
            return known == nullptr ||
                   known->size() * kRowsPerLookup >= rows - std::min(read, rows);
          };
          if (!table->Read(store, go_on)) table.reset();
        } else {
          decide_by_keys = true;
        }
      }
    } catch (const std::exception&) {
      table.reset();
      decide_by_keys = false;
    }
  }
  const std::vector<StockKey>* wanted = keys(true);
  if (wanted == nullptr || Stopped(stop)) return {};
  if (decide_by_keys && wanted->size() * kRowsPerLookup > kPassRowsAlways) {
    try {
      const std::size_t limit = wanted->size() * kRowsPerLookup;
      if (CountRowsUpTo(store, limit) < limit) {
        table.emplace();
        if (!table->Read(store, [&](std::size_t) { return !Stopped(stop); })) table.reset();
      }
    } catch (const std::exception&) {
      table.reset();
    }
  }
  if (Stopped(stop)) return {};
  if (table) {
    if (used) *used = StockMethod::Pass;
    return table->Find(*wanted);
  }
  if (used) *used = StockMethod::Lookups;
  return LookUpStock(store, *wanted, stop);
}

}  // namespace replenishment
