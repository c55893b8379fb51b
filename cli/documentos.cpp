// reposicao documentos: the documents behind a figure of the grid.
#include <algorithm>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/grid_text.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/run.h"
#include "cli/stderr_dialogs.h"
#include "platform/env/collation.h"
#include "platform/env/numbers.h"
#include "platform/format/format.h"
#include "replenishment/drilldown/documents.h"
#include "replenishment/rules/size_order.h"
#include "replenishment/rules/tables.h"

namespace cli {
namespace {

// A message of the run (exit code 1), not a usage error.
struct MessageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Only the three exact lower-case names are accepted. Documentos calls this before the
// computation, so a wrong name ends as a usage error without the grid being computed.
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
  // The scan stops at the first row where all three fields match.
  for (std::size_t r = 0; r < cds3.StoredRowCount(); ++r) {
    // A cell matches only when both its type and its content equal the key's, so a null never
    // matches and size "m" does not find "M".
    if (cds3.ValueAt(r, codigo) == memtable::Value{key.product} &&
        cds3.ValueAt(r, tamanho) == memtable::Value{key.size} &&
        cds3.ValueAt(r, cor) == memtable::Value{key.colour}) {
      return r;
    }
  }
  return std::nullopt;
}

// "P, M, G": texts joined for a message.
std::string Listed(const std::vector<std::string>& texts) {
  std::string joined;
  // The separator goes before a text, and only once something has been joined, so "P" and "M" give
  // "P, M" with nothing trailing.
  for (const std::string& t : texts) joined += (joined.empty() ? "" : ", ") + t;
  return joined;
}

// The colour of --cor: its number, or its name as processar shows it (letter
// case and accents aside when no name is the same), among the product's rows.
std::int32_t ColourOf(const memtable::Table& cds3, const std::string& product,
                      const std::string& text) {
  // Text that reads as a number is returned without looking at the grid. Whether that colour
  // exists is settled later by RowOf, and NotInGrid words the refusal.
  if (const auto number = env::ParseInt32(text)) return *number;
  const std::size_t codigo = cds3.FieldIndex("CODIGO");
  const std::size_t nome_cor = cds3.FieldIndex("NOME_COR");
  const std::size_t cor = cds3.FieldIndex("COR");
  // Both lists hold colour numbers, not rows: exact for names equal to the text, folded for names
  // equal only after SearchFold.
  std::vector<std::int32_t> exact, folded;
  const std::string wanted = env::SearchFold(text);
  for (std::size_t r = 0; r < cds3.StoredRowCount(); ++r) {
    if (cds3.ValueAt(r, codigo) != memtable::Value{product}) continue;
    const std::string name = replenishment::TextOrEmpty(cds3.ValueAt(r, nome_cor));
    const std::int32_t number = replenishment::IntegerOrZero(cds3.ValueAt(r, cor));
    std::vector<std::int32_t>& into = name == text ? exact : folded;
    if (name != text && env::SearchFold(name) != wanted) continue;
    // A colour may have a row for each size of the product, so its number is kept once. Otherwise
    // one colour in three sizes would look like three candidates.
    if (std::find(into.begin(), into.end(), number) == into.end()) into.push_back(number);
  }
  // Folded matches count only when there is no exact one. With "Azul" as 5 and "AZUL" as 9, the
  // text "AZUL" returns 9, while "azul" finds both in folded and ends in the message that lists 5
  // and 9.
  const std::vector<std::int32_t>& found = exact.empty() ? folded : exact;
  if (found.size() == 1) return found.front();
  if (found.empty()) {
    throw MessageError("A cor \"" + text + "\" não está na grade do produto " + product +
                       " (informe o número ou o nome da cor como processar mostra).");
  }
  std::vector<std::string> numbers;
  for (const std::int32_t n : found) numbers.push_back(std::to_string(n));
  throw MessageError("Há mais de uma cor \"" + text + "\" no produto " + product +
                     ": informe o número (" + Listed(numbers) + ").");
}

// Why a product, size and colour has no grid row, with what the grid does
// hold of the product: its sizes, and the colours of that size.
std::string NotInGrid(const memtable::Table& cds3, const replenishment::DocumentKey& key) {
  const std::size_t codigo = cds3.FieldIndex("CODIGO");
  const std::size_t tamanho = cds3.FieldIndex("TAMANHO");
  const std::size_t cor = cds3.FieldIndex("COR");
  const std::size_t nome_cor = cds3.FieldIndex("NOME_COR");
  std::vector<std::string> sizes, colours;
  for (std::size_t r = 0; r < cds3.StoredRowCount(); ++r) {
    if (cds3.ValueAt(r, codigo) != memtable::Value{key.product}) continue;
    const std::string size = replenishment::TextOrEmpty(cds3.ValueAt(r, tamanho));
    // Sizes are gathered before the size test below, so the list covers the whole product, while
    // colours covers only the size asked for.
    if (std::find(sizes.begin(), sizes.end(), size) == sizes.end()) sizes.push_back(size);
    if (size != key.size) continue;
    const std::string colour = std::to_string(replenishment::IntegerOrZero(cds3.ValueAt(r, cor))) +
                               " (" + replenishment::TextOrEmpty(cds3.ValueAt(r, nome_cor)) + ")";
    if (std::find(colours.begin(), colours.end(), colour) == colours.end())
      colours.push_back(colour);
  }
  std::string text = "O produto " + key.product + ", tamanho " + key.size + ", cor " +
                     std::to_string(key.colour) + " não está na grade.";
  // No size gathered means that the product has no row at all, so there is nothing to suggest.
  if (sizes.empty()) return text;
  // Each row of the asked size adds a colour, so an empty list here means the product exists but
  // not in that size.
  if (colours.empty()) {
    replenishment::SortSizes(sizes);
    return text + " Tamanhos do produto na grade: " + Listed(sizes) +
           " (o tamanho como a grade o mostra, maiúsculas e minúsculas contam).";
  }
  return text + " Cores do tamanho " + key.size + " na grade: " + Listed(colours) + ".";
}

// Gives nullopt when the cell holds anything but a double, a null included, so a missing figure
// stays distinct from 0.
std::optional<double> FigureAt(const memtable::Table& cds3, std::size_t row, const char* field) {
  const memtable::Value v = cds3.ValueAt(row, cds3.FieldIndex(field));
  if (const auto* d = std::get_if<double>(&v)) return *d;
  return std::nullopt;
}

}  // namespace

// The options are checked first, since a usage error needs no grid. Compute then fills run.cds3,
// against which the colour, the row and the figure are looked up in that order. A UsageError
// leaves this function, while a MessageError is caught here and becomes exit code 1.
int Documentos(int argc, char** argv) {
  const auto parsed = ParseRun(argc, argv, {"produto", "tamanho", "cor", "coluna"}, {"tsv"});
  if (!parsed) return 0;
  const Options& o = *parsed;
  // The colour stays 0 until ColourOf replaces it, because a colour given by name can be resolved
  // only against the computed grid.
  replenishment::DocumentKey key{Required(o, "produto"), Required(o, "tamanho"), 0};
  const std::string colour_text = Required(o, "cor");
  if (colour_text.empty()) throw UsageError("Informe a cor: o número ou o nome da cor.");
  const replenishment::DocumentColumn column = ColumnOf(Required(o, "coluna"));
  if (column == replenishment::DocumentColumn::Shipments && !o.Has("descontar")) {
    throw UsageError("A coluna envios só existe com --descontar.");
  }

  StderrDialogs dialogs;
  Run run(dialogs, ReadRunOptions(o));
  if (!Compute(run)) return kExitMessage;
  try {
    key.colour = ColourOf(run.cds3, key.product, colour_text);
  } catch (const MessageError& e) {
    PrintMessage(e.what());
    return kExitMessage;
  }
  // Looked up even when ColourOf found the colour by name: the product may have that colour, but
  // not in this size.
  const auto row = RowOf(run.cds3, key);
  if (!row) {
    PrintMessage(NotInGrid(run.cds3, key));
    return kExitMessage;
  }
  const replenishment::RunOrigin origin{run.choices, run.summary};
  // The grid's own figure for the chosen column goes along with the key, or nullopt when that cell
  // holds no number.
  const replenishment::DocumentList list =
      replenishment::ReadDocuments(run.dados, dialogs, origin, column, key,
                                   FigureAt(run.cds3, *row, replenishment::FieldOf(column)));
  if (!list.read) return kExitMessage;

  const bool tsv = o.Has("tsv");
  std::vector<std::vector<std::string>> rows;
  for (const replenishment::Document& d : list.documents) {
    // A document without a date gets an empty cell. Otherwise the TSV and the table each use their
    // own date format.
    const std::string date = !d.date ? ""
                             : tsv   ? env::DayMonthYearText(*d.date)
                                     : ui::FormatDate(*d.date);
    rows.push_back(
        {std::to_string(d.number), TextCell(d.kind, tsv), date, NumberCell(d.quantity, tsv)});
  }
  // The TSV ends here with its header and rows alone; the caption and the total below belong to
  // the table, so a program reading the columns meets no other lines.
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
  // The flags go by column: the number and the quantity are marked true, the two text columns
  // false.
  PrintTable(std::cout, {"Número", "Tipo", "Data", "Quantidade"}, rows, {true, false, false, true});
  std::cout << "Total: " << NumberCell(list.total, false) << '\n';
  return 0;
}

}  // namespace cli
