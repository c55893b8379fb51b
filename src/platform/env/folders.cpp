#include "platform/env/folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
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

std::filesystem::path Folder(std::string_view key) {
  std::string value = CurrentSettings().Get("folders", key, "");
  std::filesystem::path path =
      value.empty() ? DataHome() / "reposicao" / std::string(key) : std::filesystem::path(value);
  // No trailing separator: callers append their own part.
  std::string text = path.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

std::filesystem::path HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') return home;
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
  passwd entry{};
  passwd* found = nullptr;
  while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') return {};
  return found->pw_dir;
}

std::filesystem::path WindowsFolderPath() { return Folder("windows"); }
std::filesystem::path SystemFolderPath() { return Folder("system"); }

}  // namespace env
