// Names of new workbook files: "Reposição de Estoque - Resumido - 02 Filial
// São Paulo Tatuapé - 31-03-2024 14.05.09.xlsx", then " (2)", " (3)" … when
// the name is taken.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/env/datetime.h"

namespace spreadsheet {

// name (its first 100 characters, those a file name cannot hold replaced by
// "_", blanks and dots trimmed at both ends; "Planilha" when nothing is
// left), " - " and the time as "dd-mm-yyyy hh.nn.ss".
std::string WorkbookStem(std::string_view name, env::DateTime now);

// The stem's file in folder for the given attempt (1: the stem itself).
std::filesystem::path WorkbookFileName(const std::filesystem::path& folder, const std::string& stem,
                                       int attempt);

}  // namespace spreadsheet
