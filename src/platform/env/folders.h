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

// The user's documents folder as the desktop names it (XDG_DOCUMENTS_DIR in
// $XDG_CONFIG_HOME/user-dirs.dirs, as xdg-user-dir reads it), else the home
// folder when it is not named or does not exist.
std::filesystem::path DocumentsFolderPath();
// [spreadsheet] folder, default DocumentsFolderPath(): where exported
// workbooks are written.
class Settings;
std::filesystem::path SpreadsheetFolderPath(const Settings& settings);

}  // namespace env
