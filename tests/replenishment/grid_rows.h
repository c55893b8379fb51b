// Grid rows as the hand-off reads them (product code, size, colour number and
// POSSIV), written into cds3 for the hand-off and import tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/memtable/memtable.h"

namespace fixtures {

struct GridRow {
  std::string code;
  std::string size;
  std::int32_t cor;
  std::optional<double> possiv;  // empty: no value
};

// Re-creates the grid with these rows, in this order.
inline void FillGrid(memtable::Table& grid, const std::vector<GridRow>& rows) {
  grid.Close();
  grid.CreateDataSet();
  for (const GridRow& r : rows) {
    grid.Append();
    grid.Set("CODIGO", r.code);
    grid.Set("NOME", "Produto " + r.code);
    grid.Set("TAMANHO", r.size);
    grid.Set("COR", r.cor);
    if (r.possiv) grid.Set("POSSIV", *r.possiv);
    grid.Post();
  }
}

}  // namespace fixtures
