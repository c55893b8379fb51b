// The folders that the host's platform supplies on Windows, and the user's
// home folder the defaults live under.
#pragma once

#include <filesystem>

namespace env {

// The user's home folder: $HOME when it names an absolute path, else the
// folder the password database gives the user. Empty when neither does;
// callers then have no default there and never fall back to a folder that
// other users can write, such as /tmp.
std::filesystem::path HomeFolder();

// [folders] windows, default $XDG_DATA_HOME/reposicao/windows
// (~/.local/share/reposicao/windows). No trailing separator.
std::filesystem::path WindowsFolderPath();
// [folders] system, default $XDG_DATA_HOME/reposicao/system.
std::filesystem::path SystemFolderPath();

}  // namespace env
