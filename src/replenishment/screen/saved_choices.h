// The screen's show and close steps outside the widgets: the saved choices
// file, the earlier hand-off files and the sale types.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace memtable {
class Table;
}
namespace shell {
class TDados;
}

namespace replenishment {

// In the working folder; three lines in Windows-1252, CR LF, two more once
// "Repor para N dias" was used, and a sixth once "Descontar orçamentos
// pendentes" is ticked (a reader of fewer lines leaves the rest alone).
inline constexpr const char* kSavedChoicesFile = "Dll_Reposicao_estoque_jan.cfg";

// The N of "Repor para N dias" before anyone chose one.
inline constexpr std::int32_t kDefaultCoverDays = 30;

// "Repor para N dias" as the screen shows it.
struct CoverChoice {
  bool on = false;
  std::int32_t days = kDefaultCoverDays;
};

struct SavedChoices {
  std::optional<std::int32_t> empresa;  // line 1: its digits, when any
  bool deduct_shipped = false;          // line 2: exactly "S"
  std::optional<std::int32_t> tipo;     // line 3: its digits, when any
  // Line 4 exactly "S"; line 5 the days, kept when from 1 to 365.
  CoverChoice cover;
  bool deduct_pending = false;  // line 6 exactly "S"
};

// The choices of the file, or nullopt when there is no such file. A missing
// line reads as empty. A file that cannot be read, or digits that do not fit
// a whole number, throw with the text the user sees.
std::optional<SavedChoices> ReadSavedChoices(const std::filesystem::path& file);

// Replaces the file with the three lines: the branch text as DBEdit1 shows
// it, "S" or "N", the sale-type text as DBEdit2 shows it; then, unless the
// cover choice is as it starts (off, 30 days) and nothing pending is
// deducted, "S" or "N" and its days; then "S" when what is pending is
// deducted. Written whole or not at all; a failure throws with the file's
// name and the reason.
void WriteSavedChoices(const std::filesystem::path& file, const std::string& branch_text,
                       bool deduct_shipped, const std::string& sale_type_text,
                       const CoverChoice& cover = {}, bool deduct_pending = false);

// Deletes "temp/rep_item_ped.xml" and "temp/rep_cor_ped.xml" under the
// Windows folder when they exist; "cnpj.xml" stays.
void DeleteEarlierQuotationFiles(const std::filesystem::path& windows_folder);

// Fills Table1 (re-created empty) with the store's sale types.
void OpenSaleTypes(shell::TDados& dados, memtable::Table& table1);

}  // namespace replenishment
