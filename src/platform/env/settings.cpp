#include "platform/env/settings.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "platform/env/encoding.h"
#include "platform/env/strings.h"

namespace env {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::filesystem::path HomeBased(const char* xdg_var, const char* fallback) {
  if (const char* xdg = std::getenv(xdg_var); xdg != nullptr && *xdg != '\0') {
    return std::filesystem::path(xdg);
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr && *home != '\0' ? home : "/tmp") / fallback;
}

std::mutex& SettingsMutex() {
  static std::mutex m;
  return m;
}
std::optional<Settings>& Current() {
  static std::optional<Settings> settings;
  return settings;
}

}  // namespace

Settings Settings::FromText(std::string_view utf8, const std::string& source) {
  Settings s;
  std::string section;
  std::size_t line_no = 0;
  while (!utf8.empty()) {
    ++line_no;
    const std::size_t eol = utf8.find('\n');
    std::string_view line = env::TrimBlanks(utf8.substr(0, eol));
    utf8 = eol == std::string_view::npos ? std::string_view{} : utf8.substr(eol + 1);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      if (line.back() != ']' || line.size() < 3) {
        throw std::runtime_error("Arquivo de configuração " + source + ", linha " +
                                 std::to_string(line_no) + ": seção mal formada.");
      }
      section = Lower(env::TrimBlanks(line.substr(1, line.size() - 2)));
      s.sections_[section];
      continue;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || env::TrimBlanks(line.substr(0, eq)).empty()) {
      throw std::runtime_error("Arquivo de configuração " + source + ", linha " +
                               std::to_string(line_no) + ": esperado chave = valor.");
    }
    if (section.empty()) {
      throw std::runtime_error("Arquivo de configuração " + source + ", linha " +
                               std::to_string(line_no) + ": chave fora de uma seção.");
    }
    s.sections_[section][Lower(env::TrimBlanks(line.substr(0, eq)))] =
        std::string(env::TrimBlanks(line.substr(eq + 1)));
  }
  return s;
}

Settings Settings::LoadFile(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    Settings s;
    s.path_ = path;
    return s;
  }
  if (!std::filesystem::is_regular_file(path, ec)) {
    throw std::runtime_error("Não foi possível ler o arquivo de configuração " + path.string() +
                             ": não é um arquivo comum.");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("Não foi possível ler o arquivo de configuração " + path.string() +
                             ": " + std::strerror(errno));
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) {
    throw std::runtime_error("Não foi possível ler o arquivo de configuração " + path.string());
  }
  Settings s = FromText(Cp1252ToUtf8(bytes.str()), path.string());
  s.path_ = path;
  return s;
}

std::optional<std::string> Settings::Get(std::string_view section, std::string_view key) const {
  const auto sec = sections_.find(Lower(section));
  if (sec == sections_.end()) return std::nullopt;
  const auto value = sec->second.find(Lower(key));
  if (value == sec->second.end()) return std::nullopt;
  return value->second;
}

std::string Settings::Get(std::string_view section, std::string_view key,
                          std::string_view fallback) const {
  auto value = Get(section, key);
  return value ? *value : std::string(fallback);
}

void Settings::Set(std::string_view section, std::string_view key, std::string value) {
  sections_[Lower(section)][Lower(key)] = std::move(value);
}

std::filesystem::path SettingsPath() {
  if (const char* explicit_path = std::getenv("REPOSICAO_CONFIG");
      explicit_path != nullptr && *explicit_path != '\0') {
    return explicit_path;
  }
  return HomeBased("XDG_CONFIG_HOME", ".config") / "reposicao" / "reposicao.ini";
}

const Settings& CurrentSettings() {
  std::lock_guard lock(SettingsMutex());
  auto& current = Current();
  if (!current) current = Settings::LoadFile(SettingsPath());
  return *current;
}

void SetCurrentSettings(Settings settings) {
  std::lock_guard lock(SettingsMutex());
  Current() = std::move(settings);
}

}  // namespace env
