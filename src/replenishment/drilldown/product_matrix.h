// One product of the replenishment grid as a size × colour matrix: sizes
// across in the store's size order, colours down by name, each cell the
// ENVIAR and "Saldo à Enviar" (POSSIV) of that size and colour, with the
// totals of every colour, every size and the whole product.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "replenishment/rules/branch_figures.h"

namespace memtable {
class Table;
}

namespace replenishment {

struct MatrixCell {
  bool present = false;  // the grid has a row for this size and colour
  double enviar = 0;
  double possiv = 0;
  double estoque = 0;  // what the grid colours ENVIAR against
  std::optional<double> branch_stock;  // the branch's own, when known
};

struct MatrixColour {
  std::int32_t number = 0;
  std::string code;
  std::string name;
};

struct MatrixTotals {
  double enviar = 0;
  double possiv = 0;
  double branch_stock = 0;  // of the cells whose branch stock is known
};

struct ProductMatrix {
  std::string product;  // code
  std::string name;
  std::vector<std::string> sizes;
  std::vector<MatrixColour> colours;
  std::vector<std::vector<MatrixCell>> cells;  // [colour][size]
  std::vector<MatrixTotals> colour_totals;     // per colour, across its sizes
  std::vector<MatrixTotals> size_totals;       // per size, down its colours
  MatrixTotals total;
  bool branch_stock_known = false;  // some cell has the branch's stock

  bool empty() const { return colours.empty(); }
};

// The matrix of the grid rows (cds3) whose CODIGO is product, as typed.
// Two rows of one size and colour add up in their cell (their stock, the
// same row of the store, counts once; so does the branch's). No row gives
// an empty matrix. `branch`: the run's figures per cds3 row, for the
// branch's stock of each cell.
ProductMatrix BuildProductMatrix(const memtable::Table& cds3, std::string_view product,
                                 const std::vector<BranchFigures>* branch = nullptr);

}  // namespace replenishment
