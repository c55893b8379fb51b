// The workbook of a distribution across several branches: a summary sheet
// ("Resumo": per branch the units needed, allocated and short, and the
// total), then a sheet per branch ("Filial 03": its grid rows with what each
// was given).
#pragma once

#include <filesystem>
#include <vector>

#include "platform/spreadsheet/workbook.h"
#include "replenishment/rules/inputs.h"
#include "replenishment/run/distribution.h"

namespace replenishment {

// Writes the workbook of the computed branches (split) into options.folder
// and opens it as the reports do; returns its path, throws the text to show.
std::filesystem::path DistributionWorkbook(const std::vector<DistributedBranch>& branches,
                                           const ProcessChoices& choices,
                                           const spreadsheet::WorkbookOptions& options);

}  // namespace replenishment
