// The folders that the host's platform supplies on Windows.
#pragma once

#include <filesystem>

namespace env {

// [folders] windows, default $XDG_DATA_HOME/reposicao/windows
// (~/.local/share/reposicao/windows). No trailing separator.
std::filesystem::path WindowsFolderPath();
// [folders] system, default $XDG_DATA_HOME/reposicao/system.
std::filesystem::path SystemFolderPath();

}  // namespace env
