/*
 * Resolves the default places for the program's data from environment variables, the settings and
 * the password database. A configured [folders] value wins over the data home, which itself falls
 * back to a path under HomeFolder(). Nothing here creates a folder or caches a result, so a
 * changed environment or setting shows at the next call.
 */
#include "platform/env/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/env/settings.h"

namespace env {
namespace {

std::filesystem::path DataHome() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') {
    return xdg;
  }
  const std::filesystem::path home = HomeFolder();
  if (home.empty()) {
    throw std::runtime_error(
        "Não foi possível determinar a pasta pessoal do usuário para as pastas padrão: defina "
        "[folders] windows e system no arquivo de configuração.");
  }
  return home / ".local" / "share";
}

// The value is used as configured; only an absent or empty one leads to DataHome(), so a missing
// home folder throws only when the default is needed.
std::filesystem::path Folder(std::string_view key) {
  std::string value = CurrentSettings().Get("folders", key, "");
  std::filesystem::path path =
      value.empty() ? DataHome() / "reposicao" / std::string(key) : std::filesystem::path(value);
  // No trailing separator: callers append their own part.
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  // A value of "/" stays "/", since the loop stops at one character.
  return text;
}

// XDG_DOCUMENTS_DIR from user-dirs.dirs: a line XDG_DOCUMENTS_DIR="$HOME/..."
// or an absolute path in double quotes.
std::string DocumentsFromUserDirs() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::filesystem::path file =
      (config != nullptr && *config != '\0' ? std::filesystem::path(config) : HomeFolder() / ".config") /
      "user-dirs.dirs";
  std::ifstream in(file);
  std::string value;
  for (std::string line; std::getline(in, line);) {
    const std::string key = "XDG_DOCUMENTS_DIR=";
    const std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line.compare(at, key.size(), key) != 0) continue;
    // Trailing CR and spaces go first, or the closing quote would not be the last character and
    // the quotes would stay.
    std::string text = line.substr(at + key.size());
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
      text = text.substr(1, text.size() - 2);
    }
    // With home /home/u, "$HOME/Docs" becomes "/home/u/Docs": substr(5) keeps the slash.
    if (text.rfind("$HOME", 0) == 0) text = HomeFolder().string() + text.substr(5);
    // No break here, so the last matching line wins.
    value = text;
  }
  if (value.empty()) {
    if (const char* env_value = std::getenv("XDG_DOCUMENTS_DIR"); env_value != nullptr) {
      value = env_value;
    }
  }
  return value;
}

}  // namespace

// CurrentSettings() reaches this through SettingsPath() while holding its mutex, so reading the
// settings here would deadlock.
std::filesystem::path HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') return home;
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r returns its error instead of setting errno; ERANGE means the buffer was too small.
  while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') return {};
  // pw_dir points into buffer, so it is copied into the returned path before buffer goes away.
  return found->pw_dir;
}

std::filesystem::path WindowsFolderPath() { return Folder("windows"); }
std::filesystem::path SystemFolderPath() { return Folder("system"); }

std::filesystem::path DocumentsFolderPath() {
  const std::string named = DocumentsFromUserDirs();
  std::error_code ec;
  if (!named.empty() && std::filesystem::is_directory(named, ec)) return named;
  return HomeFolder();
}

std::filesystem::path SpreadsheetFolderPath(const Settings& settings) {
  const std::string value = settings.Get("spreadsheet", "folder", "");
  return value.empty() ? DocumentsFolderPath() : std::filesystem::path(value);
}

}  // namespace env
