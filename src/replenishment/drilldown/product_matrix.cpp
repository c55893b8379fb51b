/*
 * Pivots the grid rows of one product into a matrix of colours by sizes. A first pass over the
 * table copies the matching rows and gathers their distinct sizes and colours; both axes are then
 * put in order, and only after that does a second pass add each row to its cell and to the totals
 * of its colour, its size and the product. Cells and totals are found by position, so the axes
 * must not change once the cells are laid out.
 */
#include "replenishment/drilldown/product_matrix.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "platform/env/collation.h"
#include "platform/memtable/memtable.h"
#include "replenishment/rules/size_order.h"
#include "replenishment/rules/tables.h"

namespace replenishment {
ProductMatrix BuildProductMatrix(const memtable::Table& cds3, std::string_view product,
                                 const std::vector<BranchFigures>* branch) {
  ProductMatrix m;
  m.product = std::string(product);
  // An inactive table gives a matrix with the product code alone, before any field is looked up.
  if (!cds3.Active()) return m;
  const std::size_t codigo = cds3.FieldIndex("CODIGO");
  const std::size_t nome = cds3.FieldIndex("NOME");
  const std::size_t tamanho = cds3.FieldIndex("TAMANHO");
  const std::size_t cor = cds3.FieldIndex("COR");
  const std::size_t cod_cor = cds3.FieldIndex("COD_COR");
  const std::size_t nome_cor = cds3.FieldIndex("NOME_COR");
  const std::size_t enviar = cds3.FieldIndex("ENVIAR");
  const std::size_t possiv = cds3.FieldIndex("POSSIV");
  const std::size_t estoque = cds3.FieldIndex("ESTOQUE");

  // Holds what the second pass needs, because a row's position is unknown until both axes are
  // sorted.
  struct Row {
    std::string size;
    std::int32_t colour;
    double enviar, possiv, estoque;
    std::optional<double> branch_stock;
  };
  std::vector<Row> rows;
  std::map<std::int32_t, MatrixColour> colours;
  std::vector<std::string> sizes;
  for (std::size_t r = 0; r < cds3.StoredRowCount(); ++r) {
    if (TextOrEmpty(cds3.ValueAt(r, codigo)) != product) continue;
    if (rows.empty()) m.name = TextOrEmpty(cds3.ValueAt(r, nome));
    // The branch figures are matched by stored row number r, not by key; a missing or shorter list
    // leaves the branch stock unknown.
    Row row{TextOrEmpty(cds3.ValueAt(r, tamanho)), IntegerOrZero(cds3.ValueAt(r, cor)),
            NumberOrZero(cds3.ValueAt(r, enviar)), NumberOrZero(cds3.ValueAt(r, possiv)),
            NumberOrZero(cds3.ValueAt(r, estoque)),
            branch && r < branch->size() ? (*branch)[r].stock : std::nullopt};
    // The first row of a colour number supplies its code and name; later rows do not overwrite
    // them.
    colours.try_emplace(row.colour, MatrixColour{row.colour, TextOrEmpty(cds3.ValueAt(r, cod_cor)),
                                                 TextOrEmpty(cds3.ValueAt(r, nome_cor))});
    if (std::find(sizes.begin(), sizes.end(), row.size) == sizes.end()) sizes.push_back(row.size);
    rows.push_back(std::move(row));
  }

  SortSizes(sizes);
  m.sizes = std::move(sizes);
  for (auto& [number, colour] : colours) m.colours.push_back(std::move(colour));
  // Colours in the order every list of the screen reads: "Âmbar" beside
  // "Azul", not after "vermelho".
  std::vector<std::pair<std::string, MatrixColour>> keyed;
  // The keys are worked out once per colour, not in each comparison, and the pairs hold copies
  // because m.colours is overwritten from them below.
  for (MatrixColour& colour : m.colours) keyed.emplace_back(env::CollationKey(colour.name), colour);
  // Colours whose names give the same key are ordered by number, which is unique here, so the
  // result is the same on each run.
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    return std::tie(a.first, a.second.number) < std::tie(b.first, b.second.number);
  });
  for (std::size_t i = 0; i < keyed.size(); ++i) m.colours[i] = std::move(keyed[i].second);

  // Each combination gets a cell, and those without a grid row keep present = false.
  m.cells.assign(m.colours.size(), std::vector<MatrixCell>(m.sizes.size()));
  m.colour_totals.assign(m.colours.size(), {});
  m.size_totals.assign(m.sizes.size(), {});
  for (const Row& row : rows) {
    // Both searches succeed, since each row put its own colour and size on the axes; that is why
    // the end is not checked.
    const auto c = static_cast<std::size_t>(
        std::find_if(m.colours.begin(), m.colours.end(),
                     [&](const MatrixColour& x) { return x.number == row.colour; }) -
        m.colours.begin());
    const auto s = static_cast<std::size_t>(std::find(m.sizes.begin(), m.sizes.end(), row.size) -
                                            m.sizes.begin());
    MatrixCell& cell = m.cells[c][s];
    // Rows of one key read the same stock row: it counts once.
    if (!cell.present) {
      // The first row of a key decides both stocks. Two rows with ENVIAR 2 and 3 and a branch
      // stock of 4 give a cell of 5 to send and 4 in stock.
      cell.estoque = row.estoque;
      cell.branch_stock = row.branch_stock;
      if (row.branch_stock) {
        m.branch_stock_known = true;
        for (MatrixTotals* t : {&m.colour_totals[c], &m.size_totals[s], &m.total}) {
          t->branch_stock += *row.branch_stock;
        }
      }
    }
    cell.present = true;
    // The cell keeps the plain sum while the totals below cut each row at 0: rows of -2 and 5 show
    // 3 in the cell but add 5 to the totals.
    cell.enviar += row.enviar;
    cell.possiv += row.possiv;
    // The totals count the need as Falta does: a negative ENVIAR (more came
    // back or went than was sold) sends nothing and lowers no other need.
    for (MatrixTotals* t : {&m.colour_totals[c], &m.size_totals[s], &m.total}) {
      t->enviar += std::max(0.0, row.enviar);
      t->possiv += row.possiv;
    }
  }
  return m;
}

}  // namespace replenishment
