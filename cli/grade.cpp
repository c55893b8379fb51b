// reposicao grade: one product of the grid as its size × colour matrix.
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
#include "replenishment/drilldown/documents.h"
#include "replenishment/drilldown/product_matrix.h"

namespace cli {
namespace {

// The window's table: two lines per colour, ENVIAR and "Saldo à Enviar",
// then the totals.
void PrintMatrix(const replenishment::ProductMatrix& m, const replenishment::RunCaption& run) {
  std::cout << "Grade do produto: " << GridCell(m.product + " - " + m.name) << '\n'
            << "Filial: " << GridCell(run.branch) << "    Período: " << run.period << "\n\n";
  // Two leading columns, the colour and the line's label, then one for each size and the total.
  // Three sizes make six columns, and each row built below must have as many cells.
  std::vector<std::string> titles{"Cor", ""};
  for (const std::string& s : m.sizes) titles.push_back(GridCell(s));
  titles.emplace_back("Total");
  std::vector<bool> right(titles.size(), true);
  right[0] = right[1] = false;

  std::vector<std::vector<std::string>> rows;
  // Adds one pair of lines. The colour is written on the first only, and the second starts with an
  // empty cell so that its figures stay under the same sizes.
  const auto add = [&](const std::string& colour, const std::vector<std::string>& enviar,
                       const std::vector<std::string>& possiv) {
    std::vector<std::string> first{GridCell(colour), "ENVIAR"};
    first.insert(first.end(), enviar.begin(), enviar.end());
    std::vector<std::string> second{"", "Saldo à Enviar"};
    second.insert(second.end(), possiv.begin(), possiv.end());
    rows.push_back(std::move(first));
    rows.push_back(std::move(second));
  };
  for (std::size_t c = 0; c < m.colours.size(); ++c) {
    std::vector<std::string> enviar, possiv;
    for (const replenishment::MatrixCell& cell : m.cells[c]) {
      // A size and colour without a grid row is left blank, which keeps it apart from a row whose
      // quantity is 0.
      enviar.push_back(cell.present ? NumberCell(cell.enviar, false) : "");
      possiv.push_back(cell.present ? NumberCell(cell.possiv, false) : "");
    }
    // The total comes from the matrix rather than from adding up the cells, and goes in after the
    // sizes to fall under the last title.
    enviar.push_back(NumberCell(m.colour_totals[c].enviar, false));
    possiv.push_back(NumberCell(m.colour_totals[c].possiv, false));
    add(m.colours[c].name, enviar, possiv);
  }
  std::vector<std::string> enviar, possiv;
  for (const replenishment::MatrixTotals& t : m.size_totals) {
    enviar.push_back(NumberCell(t.enviar, false));
    possiv.push_back(NumberCell(t.possiv, false));
  }
  enviar.push_back(NumberCell(m.total.enviar, false));
  possiv.push_back(NumberCell(m.total.possiv, false));
  // The closing pair has the shape of a colour's, with the totals by size and the overall total
  // last. Two colours therefore print six lines: two pairs and this one.
  add("Total", enviar, possiv);
  PrintTable(std::cout, titles, rows, right);
}

// One line per cell of the matrix that has a grid row, in the matrix's
// order: colours by name, sizes in the store's order.
void PrintMatrixTsv(const replenishment::ProductMatrix& m) {
  std::vector<std::vector<std::string>> rows;
  for (std::size_t c = 0; c < m.colours.size(); ++c) {
    for (std::size_t s = 0; s < m.sizes.size(); ++s) {
      const replenishment::MatrixCell& cell = m.cells[c][s];
      // Combinations without a grid row are left out instead of written empty, so two colours by
      // three sizes with one gap give five lines. Totals are not written either.
      if (!cell.present) continue;
      rows.push_back({std::to_string(m.colours[c].number), TsvField(m.colours[c].code),
                      TsvField(m.colours[c].name), TsvField(m.sizes[s]), PlainNumber(cell.enviar),
                      PlainNumber(cell.possiv)});
    }
  }
  PrintTsv(std::cout, {"COR", "COD_COR", "NOME_COR", "TAMANHO", "ENVIAR", "POSSIV"}, rows);
}

}  // namespace

// The product is required before the run starts, but whether it exists can be told only from the
// computed grid. One Run serves both outputs: the matrix is built from its cds3 and the table's
// caption from its choices.
int Grade(int argc, char** argv) {
  const auto parsed = ParseRun(argc, argv, {"produto"}, {"tsv"});
  if (!parsed) return 0;
  const Options& o = *parsed;
  const std::string product = Required(o, "produto");
  StderrDialogs dialogs;
  Run run(dialogs, ReadRunOptions(o));
  if (!Compute(run)) return kExitMessage;
  const replenishment::ProductMatrix matrix = replenishment::BuildProductMatrix(run.cds3, product);
  // An empty matrix is reported as a product outside the grid, with exit code 1, so neither output
  // prints a bare header.
  if (matrix.empty()) {
    PrintMessage("O produto " + product + " não está na grade.");
    return kExitMessage;
  }
  if (o.Has("tsv")) {
    PrintMatrixTsv(matrix);
  } else {
    PrintMatrix(matrix, replenishment::CaptionOf(run.choices));
  }
  return 0;
}

}  // namespace cli
