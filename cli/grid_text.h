// The grid's cells as the batch command prints them (output.h writes them):
// the screen's titles and number format, or for --tsv the field names,
// plain numbers and escaped texts.
#pragma once

#include <string>
#include <vector>

#include "platform/memtable/memtable.h"
#include "replenishment/rules/branch_figures.h"
#include "replenishment/rules/tables.h"

namespace cli {

struct GridText {
  std::vector<std::string> titles;  // the screen's column titles
  std::vector<std::string> fields;  // the field names, TSV's header
  std::vector<bool> number;         // right-aligned
  std::vector<std::vector<std::string>> rows;
};

// The cells of the grid's shown columns (replenishment::GridColumns); with
// `branch` (the run's figures per row) then ESTOQUE_FILIAL, VENDA_DIA and
// COBERTURA, empty where not known (COBERTURA also without a speed in TSV,
// "—" in the plain grid).
// `extra` columns of the grid's own fields ("Em orçamento") come last.
GridText GridCells(memtable::Table& grid, bool tsv,
                   const std::vector<replenishment::BranchFigures>* branch = nullptr,
                   const std::vector<replenishment::GridColumn>& extra = {});
// A quantity as a cell of either form.
std::string NumberCell(double value, bool tsv);
// A text value as a cell of either form.
std::string TextCell(const std::string& text, bool tsv);

}  // namespace cli
