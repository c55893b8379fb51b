#include "replenishment/reports/locations.h"

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "platform/db/error.h"
#include "platform/db/query.h"
#include "platform/env/encoding.h"
#include "platform/env/scope_exit.h"
#include "replenishment/sql/statements.h"
#include "replenishment/stock/catalogue.h"

namespace replenishment {
namespace {

std::string Key(std::string_view code) { return std::string(catalogue::WithoutTrailingBlanks(code)); }

// The lookup of one code; closes its result however it ends.
std::string LookUp(db::Query& store, const std::string& code) {
  store.SetParams({code});
  const env::ScopeExit close_result([&store] { store.Close(); });
  store.Open();
  return store.FieldByName("localizacao").AsString();
}

// The codes once each, in their first order.
std::vector<std::string> Distinct(const std::vector<std::string>& codes) {
  std::vector<std::string> distinct;
  std::unordered_map<std::string_view, bool> seen;
  for (const std::string& c : codes) {
    if (seen.emplace(c, true).second) distinct.push_back(c);
  }
  return distinct;
}

}  // namespace

LocationCatalogue ReadLocationCatalogue(db::Query& store) {
  const catalogue::KeyedTable table =
      catalogue::ReadKeyedTable(store, sql::kProductsTableName, {{"CODIGO"}}, {"LOCALIZACAO"});
  LocationCatalogue result;
  result.columns_found = table.columns_found;
  if (!result.columns_found) return result;
  result.hash_compares_as_server = table.hash_compares_as_server;
  result.code_length =
      static_cast<std::size_t>(std::max<std::int64_t>(table.columns.at("CODIGO").length, 0));
  result.lookup_index = table.lookup_index;
  return result;
}

void LocationTable::Read(db::Query& store, const std::vector<std::string>& codes) {
  rows_.clear();
  // Only the codes asked for are kept: the table may be much larger than
  // the report.
  std::unordered_map<std::string, bool> wanted;
  for (const std::string& c : codes) wanted.emplace(Key(c), false);
  store.ClearSql();
  store.AddSql(sql::kLocationPass);
  store.SetParams({});
  const env::ScopeExit close_result([&store] { store.Close(); });
  for (store.Open(); !store.Eof(); store.Next()) {
    const db::Field code = store.FieldByName("codigo");
    // A NULL code equals nothing.
    if (code.IsNull()) continue;
    const auto it = wanted.find(Key(code.AsString()));
    // The server's order: the first row a pass meets is the first row a
    // lookup through the index gives, both in the order of their places.
    if (it == wanted.end() || it->second) continue;
    it->second = true;
    rows_.emplace(it->first, store.FieldByName("localizacao").AsString());
  }
}

std::vector<std::string> LocationTable::Find(const std::vector<std::string>& codes) const {
  std::vector<std::string> result(codes.size());
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const auto it = rows_.find(Key(codes[i]));
    if (it != rows_.end()) result[i] = it->second;
  }
  return result;
}

std::vector<std::string> LookUpLocations(db::Query& store, const std::vector<std::string>& codes) {
  std::vector<std::string> result(codes.size());
  if (codes.empty()) return result;
  // Same text for every code: the query keeps its prepared statement.
  store.ClearSql();
  store.AddSql(sql::kLocation);
  std::unordered_map<std::string_view, std::size_t> first;  // code to its first position
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const auto [it, added] = first.emplace(codes[i], i);
    result[i] = added ? LookUp(store, codes[i]) : result[it->second];
  }
  return result;
}

std::vector<std::string> ReadLocations(db::Query& store, bool firebird,
                                       const std::vector<std::string>& codes,
                                       LocationMethod* used) {
  if (codes.empty()) {
    if (used) *used = LocationMethod::Lookups;
    return {};
  }
  // What the catalogue, the count or the pass raise is not reported: the
  // lookups then run and report what the store has to say, as they always
  // did.
  std::optional<LocationTable> table;
  if (firebird) {
    try {
      const LocationCatalogue catalogue = ReadLocationCatalogue(store);
      const bool codes_fit = std::all_of(codes.begin(), codes.end(), [&](const std::string& c) {
        return env::Utf8Length(catalogue::WithoutTrailingBlanks(c)) <= catalogue.code_length;
      });
      if (catalogue.columns_found && catalogue.hash_compares_as_server && codes_fit) {
        bool pass = !catalogue.lookup_index;
        if (!pass) {
          const std::size_t limit = Distinct(codes).size() * kRowsPerLocationLookup;
          pass = catalogue::CountRowsUpTo(store, sql::kProductRowsUpTo, limit) < limit;
        }
        if (pass) {
          table.emplace();
          table->Read(store, codes);
        }
      }
    } catch (const db::Error& e) {
      table.reset();
      if (!catalogue::PassMayFallBack(e)) throw;
    } catch (const std::exception&) {
      table.reset();
    }
  }
  if (table) {
    if (used) *used = LocationMethod::Pass;
    return table->Find(codes);
  }
  if (used) *used = LocationMethod::Lookups;
  return LookUpLocations(store, codes);
}

}  // namespace replenishment
