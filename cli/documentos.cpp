// reposicao documentos: the documents behind a figure of the grid.
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/grid_text.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/run.h"
#include "cli/stderr_dialogs.h"
#include "platform/env/numbers.h"
#include "platform/format/format.h"
#include "replenishment/drilldown/documents.h"
#include "replenishment/rules/tables.h"

namespace cli {
namespace {

replenishment::DocumentColumn ColumnOf(const std::string& name) {
  if (name == "vendas") return replenishment::DocumentColumn::Sales;
  if (name == "devolucoes") return replenishment::DocumentColumn::Returns;
  if (name == "envios") return replenishment::DocumentColumn::Shipments;
  throw UsageError("Coluna inválida: \"" + name + "\" (use vendas, devolucoes ou envios).");
}

// The grid row of the product, size and colour; nullopt when there is none.
std::optional<std::size_t> RowOf(const memtable::Table& cds3,
                                 const replenishment::DocumentKey& key) {
  const std::size_t codigo = cds3.FieldIndex("CODIGO");
  const std::size_t tamanho = cds3.FieldIndex("TAMANHO");
  const std::size_t cor = cds3.FieldIndex("COR");
  for (std::size_t r = 0; r < cds3.StoredRowCount(); ++r) {
    if (cds3.ValueAt(r, codigo) == memtable::Value{key.product} &&
        cds3.ValueAt(r, tamanho) == memtable::Value{key.size} &&
        cds3.ValueAt(r, cor) == memtable::Value{key.colour}) {
      return r;
    }
  }
  return std::nullopt;
}

std::optional<double> FigureAt(const memtable::Table& cds3, std::size_t row, const char* field) {
  const memtable::Value v = cds3.ValueAt(row, cds3.FieldIndex(field));
  if (const auto* d = std::get_if<double>(&v)) return *d;
  return std::nullopt;
}

}  // namespace

int Documentos(int argc, char** argv) {
  const auto parsed = ParseRun(argc, argv, {"produto", "tamanho", "cor", "coluna"}, {"tsv"});
  if (!parsed) return 0;
  const Options& o = *parsed;
  replenishment::DocumentKey key{Required(o, "produto"), Required(o, "tamanho"), 0};
  const std::string colour_text = Required(o, "cor");
  const auto colour = env::ParseInt32(colour_text);
  if (!colour) throw UsageError("Cor inválida: \"" + colour_text + "\" (informe o número da cor).");
  key.colour = *colour;
  const replenishment::DocumentColumn column = ColumnOf(Required(o, "coluna"));
  if (column == replenishment::DocumentColumn::Shipments && !o.Has("descontar")) {
    throw UsageError("A coluna envios só existe com --descontar.");
  }

  StderrDialogs dialogs;
  Run run(dialogs, ReadRunOptions(o));
  if (!Compute(run)) return kExitMessage;
  const auto row = RowOf(run.cds3, key);
  if (!row) {
    PrintMessage("O produto " + key.product + ", tamanho " + key.size + ", cor " +
                 std::to_string(key.colour) + " não está na grade.");
    return kExitMessage;
  }
  const replenishment::RunOrigin origin{run.choices, run.summary};
  const replenishment::DocumentList list =
      replenishment::ReadDocuments(run.dados, dialogs, origin, column, key,
                                   FigureAt(run.cds3, *row, replenishment::FieldOf(column)));
  if (!list.read) return kExitMessage;

  const bool tsv = o.Has("tsv");
  std::vector<std::vector<std::string>> rows;
  for (const replenishment::Document& d : list.documents) {
    const std::string date = !d.date ? ""
                             : tsv   ? env::DayMonthYearText(*d.date)
                                     : ui::FormatDate(*d.date);
    rows.push_back(
        {std::to_string(d.number), TextCell(d.kind, tsv), date, NumberCell(d.quantity, tsv)});
  }
  if (tsv) {
    PrintTsv(std::cout, {"NUMERO", "TIPO", "DATA", "QUANT"}, rows);
    return 0;
  }
  const replenishment::RunCaption caption = replenishment::CaptionOf(run.choices);
  std::cout << "Documentos de " << replenishment::TitleOf(column) << ": "
            << GridCell(key.product + " - " + replenishment::TextAt(run.cds3, *row, "NOME"))
            << "    Tamanho: " << GridCell(key.size)
            << "    Cor: " << GridCell(replenishment::TextAt(run.cds3, *row, "NOME_COR")) << '\n'
            << "Filial: " << GridCell(caption.branch) << "    Período: " << caption.period
            << "\n\n";
  PrintTable(std::cout, {"Número", "Tipo", "Data", "Quantidade"}, rows, {true, false, false, true});
  std::cout << "Total: " << NumberCell(list.total, false) << '\n';
  return 0;
}

}  // namespace cli
