// The head store's storage locations of the short report's products, read
// from produtos so that every code gets what its own lookup
//   select LOCALIZACAO from produtos where codigo = ?
// gives: the location of the first row the server returns, empty without a
// row.
//
// Two ways to get there, as for the stock:
//   Pass     one pass over produtos keeping the first row of each code asked
//            for, keyed as the server compares (exact letter case, blanks at
//            the end not counted). It costs the size of the table whatever
//            indexes the store has.
//   Lookups  the prepared lookup, once per code; cheap only where an index
//            on produtos (codigo) serves it.
//
// Example:
//   #include "data_module/UDatabase.h"
//   std::vector<std::string> Where(shell::TDados& dados, const std::vector<std::string>& codes) {
//     return replenishment::ReadLocations(dados.QUECON5, true, codes);
//   }
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace db {
class Query;
}

namespace replenishment {

// What a Firebird store's catalogue says about produtos.
struct LocationCatalogue {
  // The table and its columns codigo and localizacao exist.
  bool columns_found = false;
  // codigo is a text compared byte for byte.
  bool hash_compares_as_server = false;
  // Characters codigo holds; a longer code is left to the lookup, which
  // answers it as the server does.
  std::size_t code_length = 0;
  // An active index led by codigo.
  bool lookup_index = false;
};

// Throws the server's error when the catalogue cannot be read.
LocationCatalogue ReadLocationCatalogue(db::Query& store);

enum class LocationMethod { Pass, Lookups };

// A prepared lookup served by the index costs about as much as reading this
// many rows in a pass (bench_reports on the loopback server): where the
// index serves, produtos is still read in a pass while it has fewer rows
// than the codes' lookups would cost.
inline constexpr std::size_t kRowsPerLocationLookup = 20;

// The location of each code, in the order of the codes. `firebird`: the
// store is a Firebird server, whose catalogue and comparison rules the pass
// relies on; any other store is looked up code by code. Errors are the
// lookup's, as when every code was looked up on its own: a failed pass is
// dropped and the lookups run instead. `used`, when given, tells which way
// answered. No codes, no statement.
std::vector<std::string> ReadLocations(db::Query& store, bool firebird,
                                       const std::vector<std::string>& codes,
                                       LocationMethod* used = nullptr);

// The parts, for the measurements and the tests.

// produtos read whole, first row per code, only the codes asked for kept.
class LocationTable {
 public:
  // Throws the server's error.
  void Read(db::Query& store, const std::vector<std::string>& codes);
  // Empty for a code without a row.
  std::vector<std::string> Find(const std::vector<std::string>& codes) const;

 private:
  std::unordered_map<std::string, std::string> rows_;
};

// The prepared lookup, each code once.
std::vector<std::string> LookUpLocations(db::Query& store, const std::vector<std::string>& codes);

}  // namespace replenishment
