// "Gerar Orçamento": hands the last computed grid to the host as a sales
// quotation. The grid rows with something to send become quotation items
// (ITEM_PED, one per product and size) and colour rows (COR_PED, one per grid
// row); three files are written into the hand-off folder, the "temp" folder
// under the Windows folder, which the host imports after ShowDLLForm returns:
//
//   cnpj.xml          one Windows-1252 line: branch CNPJ, "|", sale-type code, CR LF
//   rep_item_ped.xml  the data packet of ITEM_PED
//   rep_cor_ped.xml   the data packet of COR_PED
//
// The three are written as one set (env::WriteFileSet, cnpj.xml its key):
// the host finds the earlier quotation whole, the new one whole, or no
// cnpj.xml, which it reads as no quotation; never one branch's cnpj.xml
// beside another's packets. Two runs into one folder take turns.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/memtable/memtable.h"
#include "replenishment/handoff/handoff_files.h"

namespace env {
class FileSetObserver;
}
namespace ui {
class Dialogs;
class Progress;
}  // namespace ui

namespace replenishment {

// The hand-off folder under a Windows folder, and the three paths in it.
std::filesystem::path HandoffFolder(const std::filesystem::path& windows_folder);

// ITEM_PED with its index on NUMERO, TIPO, COD_PROD, TAMANHO, and COR_PED
// linked to ITEM_PED as its detail on those four fields (the link finds a
// key's colour rows through an index of its own).
// The screen owns one pair; both are closed between runs.
struct QuotationTables {
  QuotationTables();
  memtable::Table item;
  memtable::Table colour;
};

// What a run reads. The sale-type code is the text DBEdit2 shows at the
// moment of the click (typed after the computation or not), written into
// cnpj.xml as it stands.
struct HandoffContext {
  memtable::Table& cds3;    // the grid: CODIGO, TAMANHO, COR, POSSIV
  std::string branch_cnpj;  // read by the computation that filled cds3
  std::string sale_type_code;
  QuotationTables& tables;
  ui::Progress& progress;  // pb1
  ui::Dialogs& dialogs;
  std::filesystem::path windows_folder;
  // Told of each step of writing the files (tests stop the run there).
  env::FileSetObserver* observer = nullptr;
  // The branch as the screen shows it ("02 - Filial São Paulo Tatuapé"):
  // when set, the question says what would go (HandoffQuestion).
  std::optional<std::string> branch_shown = std::nullopt;
};

inline constexpr const char* kHandoffQuestion = "Deseja gerar o Orçamento da Reposição agora?";

// What a quotation of a grid carries and what it leaves out for want of
// stock: rows with POSSIV above 0 and their sum; rows with a shortfall
// (rules::Shortfall) and its sum.
struct HandoffFigures {
  std::size_t rows = 0;
  double pieces = 0;
  std::size_t short_rows = 0;
  double short_pieces = 0;
};
HandoffFigures FiguresOf(const memtable::Table& grid);
// "248 itens, 435 peças".
std::string HandoffSummary(const HandoffFigures& figures);
// kHandoffQuestion, then the branch, what goes and what is short and left
// out.
std::string HandoffQuestion(const HandoffFigures& figures, const std::string& branch);

enum class HandoffOutcome {
  NothingToHandOff,  // no grid, or an empty one: "Processe os dados primeiro." shown
  Declined,          // the question was not answered Yes: nothing written
  Written,           // the three files are in place: the screen closes now
};

struct HandoffResult {
  HandoffOutcome outcome = HandoffOutcome::NothingToHandOff;
  // When written: the three paths, the quotation items and the colour rows.
  std::filesystem::path cnpj_file, item_file, colour_file;
  std::size_t items = 0;
  std::size_t colour_rows = 0;
  // SHA-256 of the three files as written: cnpj.xml, rep_item_ped.xml,
  // rep_cor_ped.xml.
  std::array<std::string, 3> sha256;
};

// Runs the hand-off:
//  1. no open grid or no rows: shows "Processe os dados primeiro.";
//  2. asks "Deseja gerar o Orçamento da Reposição agora?" (caption
//     "ATENÇÃO", Yes and No, Yes the default, no icon); any answer but Yes
//     ends the run;
//  3. creates ITEM_PED and COR_PED empty and, for each grid row in grid
//     order whose POSSIV is above 0, adds POSSIV to the item of its product
//     and size (found through the index, codes compared as the tables store
//     them: cut to 13 and 3 characters, trailing blanks dropped, exact case)
//     or appends that item, then appends a colour row that takes its key
//     from the item through the link;
//  4. advances the progress by one per grid row (its position starts at 0;
//     the maximum is the grid's row count) and calls ProcessPendingEvents
//     when the position is a multiple of 20. The screen must keep its
//     commands (and its closing) disabled meanwhile: the run reads the grid
//     as it goes, and a computation started under it would empty the grid;
//  5. leaves the grid on its first row, writes the three files as one set
//     (cnpj.xml holds the CNPJ, "|" and the code) and closes both tables.
// The host reads the files in Windows-1252: a CNPJ, code or size of a row
// handed off that holds a character the code page cannot hold, or a control
// character other than tab, CR and LF (a line break in the CNPJ or the code
// too: cnpj.xml is one line), is refused before anything is written, naming
// the product by code, size and colour. A file that cannot be written throws
// the file system's text ("Não foi possível gravar o arquivo ..."); what the
// folder then holds is what env::WriteFileSet says. Any error leaves both
// tables closed, and the screen stays open so that the user can try again.
HandoffResult GerarOrcamento(HandoffContext& context);

}  // namespace replenishment
