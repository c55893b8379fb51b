// When the head store's estoque_detalhado is read in one pass and when its
// keys are looked up in batches: the choice and the figures it rests on. A
// pass costs the table's rows whatever its indexes, and needs no key to
// start; a lookup is cheap only where an index serves it.
//
//   const auto start = replenishment::stock_policy::OnCatalogue(true, catalogue);
#pragma once

#include <cstddef>
#include <optional>

namespace replenishment {

// What a Firebird store's catalogue says about estoque_detalhado.
struct StockCatalogue {
  // The table and its columns cod_prod, tamanho, cor and quant exist.
  bool columns_found = false;
  // cod_prod and tamanho are texts compared byte for byte (their character
  // set's binary collation) and cor is a whole number, so a hash of the
  // texts without their blanks at the end and of cor compares as the server.
  bool hash_compares_as_server = false;
  // An active index whose leading columns, up to the first that is not
  // cod_prod, tamanho or cor, include cod_prod: a lookup then reads the rows
  // of one product at most instead of the whole table.
  bool lookup_index = false;
  // The table exists (a branch of an older version may have none).
  bool table_found = false;
};

namespace stock_policy {

// A keyed lookup in a batch through the index costs about as much as
// reading this many rows in a pass (bench_computation on the loopback
// server: 25,000 lookups 0.24 s, a pass over 25,000 rows 0.075 s).
inline constexpr std::size_t kRowsPerLookup = 3;
// Where an index serves the lookup, a table of fewer rows than this is read
// in a pass as soon as the catalogue is read, beside the branch's
// statements, which take longer than such a pass and give the keys only at
// their end. A larger table waits for the keys, so that what the pass holds
// stays bounded.
inline constexpr std::size_t kPassRowsEarly = 400000;

// How the read starts, before any key is known.
enum class Start {
  Lookups,    // no pass answers as the server does: the keys are looked up
  Pass,       // no index serves the lookup: the table is read in a pass now
  CountRows,  // the rows are counted up to kPassRowsEarly for PassEarly
};
// `firebird`: the store is a Firebird server, whose catalogue and
// comparison rules the pass relies on.
Start OnCatalogue(bool firebird, const StockCatalogue& catalogue);

// Whether a table of `counted` rows (counted up to kPassRowsEarly) is read
// in a pass before the keys come.
bool PassEarly(std::size_t counted);

// Whether an early pass over a table of `rows` rows goes on after `read` of
// them with `keys` keys known (none yet: it goes on). It is given up for the
// lookups once they cost less than the rows still to read.
bool KeepPassing(std::optional<std::size_t> keys, std::size_t rows, std::size_t read);

// Once the keys are known where the table was too large for an early pass:
// the rows to count it up to, a pass being cheaper below them; none where
// the lookups cost less than the kPassRowsEarly rows it has at least.
std::optional<std::size_t> CountBeforeLookups(std::size_t keys);
// Whether a table counted up to `limit` (CountBeforeLookups) is read in a
// pass: it has fewer rows.
bool PassLate(std::size_t counted, std::size_t limit);

}  // namespace stock_policy
}  // namespace replenishment
