// reposicao filiais: the branches of the central directory as the screen's
// list holds them, in the order the directory gives them.
#include <iostream>
#include <string>

#include "cli/branch_list.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/grid_text.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/settings_file.h"
#include "cli/stderr_dialogs.h"
#include "cli/usage.h"
#include "data_module/UDatabase.h"
#include "directory/uquorin_param.h"

namespace cli {

int Filiais(int argc, char** argv) {
  const Options o = Parse(argc, argv, {"config"}, {"tsv", "help"});
  if (o.Has("help")) {
    std::cout << kUsage;
    return 0;
  }
  if (!o.positional.empty()) throw UsageError("Argumento inesperado: " + o.positional[0] + ".");
  UseConfig(o);
  const bool tsv = o.Has("tsv");

  // The rows left out are told in the branch list's own warning, on
  // standard error.
  StderrDialogs dialogs;
  shell::TDados dados;
  memtable::Table cds1("cds1", directory::BranchListFields());
  if (!LoadBranches(dados, cds1, dialogs)) return kExitMessage;

  GridText text;
  text.titles = {"Filial", "Nome", "Endereço", "Porta", "Arquivo"};
  // The header's names in one case, as the other commands' are.
  text.fields = {"NUMERO", "NOME", "IP", "PORTA", "ARQUIVO"};
  text.number = {true, false, false, false, false};
  for (cds1.First(); !cds1.Eof(); cds1.Next()) {
    text.rows.push_back({cds1.IsNull("NUMERO") ? "" : std::to_string(cds1.AsInteger("NUMERO")),
                         TextCell(cds1.AsString("nome"), tsv), TextCell(cds1.AsString("ip"), tsv),
                         TextCell(cds1.AsString("porta"), tsv),
                         TextCell(cds1.AsString("arquivo"), tsv)});
  }
  if (tsv) {
    PrintTsv(std::cout, text.fields, text.rows);
  } else {
    PrintTable(std::cout, text.titles, text.rows, text.number);
  }
  return 0;
}

}  // namespace cli
