#include "replenishment/quotation_handoff.h"

#include <stdexcept>
#include <vector>

#include "platform/env/encoding.h"
#include "platform/env/files.h"
#include "platform/env/scope_exit.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/progress.h"
#include "replenishment/tables.h"

namespace replenishment {
namespace {

const std::vector<std::string> kItemKey = {"NUMERO", "TIPO", "COD_PROD", "TAMANHO"};

// Adds one grid row with something to send to its item and appends its
// colour row; the colour row takes its key from the item just posted. key
// holds NUMERO 0 and TIPO 1 and is reused from row to row.
void AddGridRow(const memtable::Table& grid, double possiv, QuotationTables& tables,
                std::vector<memtable::Value>& key) {
  memtable::Table& item = tables.item;
  key[2] = grid.Get("CODIGO");
  key[3] = grid.Get("TAMANHO");
  if (item.FindKey(kItemKey, key)) {
    item.Edit();
    item.Set("QUANT", item.AsFloat("QUANT") + possiv);
  } else {
    item.Append();
    item.Set("QUANT", possiv);
    item.Set("NUMERO", std::int32_t{0});
    item.Set("TIPO", std::int32_t{1});
    item.Set("COD_PROD", key[2]);
    item.Set("TAMANHO", key[3]);
  }
  item.Post();

  memtable::Table& colour = tables.colour;
  colour.Append();
  colour.Set("COR", grid.Get("COR"));
  colour.Set("QUANT", possiv);
  colour.Post();
}

}  // namespace

std::filesystem::path HandoffFolder(const std::filesystem::path& windows_folder) {
  return windows_folder / kHandoffFolder;
}

QuotationTables::QuotationTables()
    : item("ITEM_PED", QuotationItemFields()), colour("COR_PED", QuotationColourFields()) {
  item.AddIndex("ITEM_PED_KEY", kItemKey);
  // The colour rows are found only through the link, which keeps its own
  // index on the four key fields; an index on the key and COR besides would
  // be kept up on every row and read by nothing (this table shows its rows in
  // the order they were added, and the packet in the order of the versions).
  colour.SetMaster(&item, kItemKey, kItemKey);
}

HandoffResult GerarOrcamento(HandoffContext& context) {
  memtable::Table& grid = context.cds3;
  HandoffResult result;
  if (!grid.Active() || grid.RecordCount() == 0) {
    context.dialogs.ShowMessage("Processe os dados primeiro.");
    return result;
  }
  if (context.dialogs.AskYesNo("ATENÇÃO", "Deseja gerar o Orçamento da Reposição agora?") !=
      ui::Answer::Yes) {
    result.outcome = HandoffOutcome::Declined;
    return result;
  }

  const std::filesystem::path folder = HandoffFolder(context.windows_folder);
  const std::filesystem::path cnpj_file = folder / kCnpjFile;
  const std::filesystem::path item_file = folder / kItemPacketFile;
  const std::filesystem::path colour_file = folder / kColourPacketFile;

  // The host reads cnpj.xml as one line: a line break inside the CNPJ read
  // from the branch would hand it another CNPJ or sale type.
  if ((context.branch_cnpj + context.sale_type_code).find_first_of("\r\n") != std::string::npos) {
    throw std::runtime_error(
        "O CNPJ da filial ou o tipo de venda contém uma quebra de linha; o orçamento não foi "
        "gerado.");
  }
  env::WriteFileWhole(
      cnpj_file, env::Utf8ToCp1252(context.branch_cnpj + "|" + context.sale_type_code + "\r\n"));

  QuotationTables& tables = context.tables;
  // Both quotation tables closed however the run leaves: their rows and
  // change logs must never reach a later run, and the screen may be left open.
  const env::ScopeExit close_tables([&tables] {
    tables.colour.Close();
    tables.item.Close();
  });
  tables.item.CreateDataSet();
  tables.colour.CreateDataSet();

  ui::Progress& progress = context.progress;
  grid.First();
  progress.SetMax(static_cast<int>(grid.RecordCount()));
  // The bar may hold the position of an earlier run; counting from 0 keeps
  // the pauses every 20 rows of this run.
  progress.Reset();
  std::size_t colour_rows = 0;
  std::vector<memtable::Value> key = {std::int32_t{0}, std::int32_t{1}, {}, {}};
  while (!grid.Eof()) {
    const double possiv = grid.AsFloat("POSSIV");
    if (possiv > 0) {
      AddGridRow(grid, possiv, tables, key);
      ++colour_rows;
    }
    grid.Next();
    progress.Step();
    if (progress.Position() % 20 == 0) progress.ProcessPendingEvents();
  }
  grid.First();

  tables.item.SaveToFile(item_file);
  tables.colour.SaveToFile(colour_file);

  result.outcome = HandoffOutcome::Written;
  result.cnpj_file = cnpj_file;
  result.item_file = item_file;
  result.colour_file = colour_file;
  result.items = tables.item.RecordCount();
  result.colour_rows = colour_rows;
  return result;
}

}  // namespace replenishment
