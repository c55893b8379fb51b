#include "platform/env/folders.h"

#include <cstdlib>

#include "platform/env/settings.h"

namespace env {
namespace {

std::filesystem::path DataHome() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0') {
    return xdg;
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr && *home != '\0' ? home : "/tmp") / ".local" /
         "share";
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

std::filesystem::path WindowsFolderPath() { return Folder("windows"); }
std::filesystem::path SystemFolderPath() { return Folder("system"); }

}  // namespace env
