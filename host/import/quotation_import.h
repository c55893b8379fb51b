// The host's side of the quotation hand-off: after ShowDLLForm returns, the
// host reads "cnpj.xml", "rep_item_ped.xml" and "rep_cor_ped.xml" from the
// hand-off folder (the Windows folder's "temp") and takes the quotation from
// them. The screen deletes the two packets when it is shown, so they exist
// only when a quotation was generated during the showing; "cnpj.xml" is never
// deleted and may be left from an earlier one.
//
// The packets hold every version of every row with the change log; the
// current rows are those with row state 4 (added) or 12 (added, then
// changed); 5 and 13 are versions replaced later. A history that does not
// hold together (a colour row without its item, an item whose quantity is
// not the sum of its colours, a log that does not match the row versions)
// is reported, not smoothed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace env {
class Settings;
}

namespace hostimport {

enum class FileState {
  Missing,     // no file of that name
  Unreadable,  // there, but it cannot be read (problem says why)
  Malformed,   // read, but not in the expected form (problem says where)
  Read,
};

struct FileReport {
  std::filesystem::path path;
  FileState state = FileState::Missing;
  std::string problem;
};

struct ColourRow {
  std::int32_t cor = 0;
  double quant = 0;
};

struct Item {
  std::int32_t numero = 0;
  std::int32_t tipo = 0;
  std::string cod_prod;  // UTF-8
  std::string tamanho;   // UTF-8
  double quant = 0;
  std::vector<ColourRow> colours;  // in file order
};

struct Quotation {
  FileReport cnpj_file, item_file, colour_file;
  std::string cnpj;         // branch CNPJ as written (UTF-8)
  std::string sale_type;    // sale-type code; empty when none was chosen
  std::vector<Item> items;  // current items, in file order
  std::vector<std::string> inconsistencies;

  // No cnpj.xml (a hand-off never finished), or neither packet: no
  // quotation was generated.
  bool NoneGenerated() const;
  // All three files read, in form, and the history holds together.
  bool Usable() const;
  // Usable and without items (no grid row had anything to send).
  bool Empty() const;
};

struct ImportOptions {
  // A larger file is not read ("[import] max_file_mb", default 256).
  std::size_t max_file_bytes = std::size_t{256} << 20;
  // How long the import waits for a hand-off writing into the folder.
  int lock_wait_ms = 10000;

  // Throws a Portuguese message naming the setting when its value is not a
  // whole number of megabytes from 1 to 4096.
  static ImportOptions FromSettings(const env::Settings& settings);
};

// Reads the three files from folder. Never throws: a missing, unreadable,
// oversized or malformed file, and any failure while reading, is in the
// state and problem of the file it concerns.
Quotation ReadQuotation(const std::filesystem::path& folder, const ImportOptions& options = {});

// The quotation as text, with Portuguese labels: the CNPJ, the sale type,
// one line per item with its colour rows, and every problem found.
void PrintQuotation(const Quotation& quotation, std::ostream& out);

}  // namespace hostimport
