/*
 * Reads INI text into a map of sections and their keys, and keeps one Settings object for the
 * whole process. FromText does the parsing, LoadFile feeds it the file's text as UTF-8, and
 * CurrentSettings loads from SettingsPath on first use unless SetCurrentSettings came before. That
 * shared object is reached through Current, under SettingsMutex. Section and key names are
 * lowercased both when stored and when looked up.
 */
#include "platform/env/settings.h"

#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "platform/env/encoding.h"
#include "platform/env/files.h"
#include "platform/env/folders.h"
#include "platform/env/strings.h"

namespace env {
namespace {

// Changes ASCII letters only, whatever the locale, so the bytes of accented UTF-8 letters stay
// intact.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Settings files are a few hundred bytes; anything near this is not one.
constexpr std::size_t kMaxSettingsBytes = 1 << 20;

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
  const auto where = [&source](const std::string& lines) {
    return "Arquivo de configuração " + source + ", " + lines + ": ";
  };
  // Line of each key per section, to name both lines of a repeated key.
  std::map<std::string, std::map<std::string, std::size_t>> lines;
  std::string section;
  std::size_t line_no = 0;
  while (!utf8.empty()) {
    ++line_no;
    // CR LF, LF and a CR alone each end a line.
    const std::size_t eol = utf8.find_first_of("\r\n");
    const std::string_view raw = utf8.substr(0, eol);
    std::string_view line = env::TrimBlanks(raw);
    if (eol == std::string_view::npos) {
      utf8 = {};
    } else {
      // CR LF must count as one line, or the numbers in messages would run ahead: in "a=1\r\nb=2"
      // eol is 3 and 5 bytes go, leaving b=2.
      const bool crlf = utf8[eol] == '\r' && eol + 1 < utf8.size() && utf8[eol + 1] == '\n';
      utf8.remove_prefix(eol + (crlf ? 2 : 1));
    }
    const std::string here = "linha " + std::to_string(line_no);
    // A NUL would end the value wherever it is passed on as a C string; the
    // blanks trimmed around a line are no place for one either.
    if (raw.find('\0') != std::string_view::npos)
      throw std::runtime_error(where(here) + "caractere nulo (NUL) no texto.");
    // A comment mark counts only at the start of a line: a = 1 # x keeps 1 # x as its value.
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      if (line.back() != ']' || line.size() < 3) {
        throw std::runtime_error(where(here) + "seção mal formada.");
      }
      section = Lower(env::TrimBlanks(line.substr(1, line.size() - 2)));
      // Records a section even if it has no keys. A repeated header reopens the section, and lines
      // still catches keys repeated across its parts.
      s.sections_[section];
      continue;
    }
    // Splits at the first =, so a value may itself contain one.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || env::TrimBlanks(line.substr(0, eq)).empty()) {
      throw std::runtime_error(where(here) + "esperado chave = valor.");
    }
    if (section.empty()) {
      throw std::runtime_error(where(here) + "chave fora de uma seção.");
    }
    const std::string key = Lower(env::TrimBlanks(line.substr(0, eq)));
    const auto [seen, first] = lines[section].try_emplace(key, line_no);
    if (!first) {
      throw std::runtime_error(
          where("linhas " + std::to_string(seen->second) + " e " + std::to_string(line_no)) +
          "chave \"" + key + "\" repetida na seção [" + section + "].");
    }
    // An empty value is stored as an empty string; Get then returns it and does not use the
    // fallback.
    s.sections_[section][key] = std::string(env::TrimBlanks(line.substr(eq + 1)));
  }
  return s;
}

Settings Settings::LoadFile(const std::filesystem::path& path) {
  const std::optional<std::string> bytes = ReadRegularFile(path, kMaxSettingsBytes);
  // A missing file gives empty settings, and path_ is set even so.
  Settings s = bytes ? FromText(TextFileToUtf8(*bytes), path.string()) : Settings{};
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
  // Taken as it stands, relative or not; an empty variable counts as unset.
  if (const char* explicit_path = std::getenv("REPOSICAO_CONFIG");
      explicit_path != nullptr && *explicit_path != '\0') {
    return explicit_path;
  }
  // Relative values are not places at all (they would follow the working
  // folder), as the base-directory rules say.
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
    base = xdg;
  } else if (const std::filesystem::path home = HomeFolder(); !home.empty()) {
    base = home / ".config";
  } else {
    throw std::runtime_error(
        "Não foi possível localizar o arquivo de configuração: sem pasta pessoal do usuário; "
        "indique-o em REPOSICAO_CONFIG.");
  }
  return base / "reposicao" / "reposicao.ini";
}

const Settings& CurrentSettings() {
  std::lock_guard lock(SettingsMutex());
  auto& current = Current();
  // If loading throws, current stays empty and the next call tries again. The mutex is not
  // recursive, so nothing run by the load may call CurrentSettings.
  if (!current) current = Settings::LoadFile(SettingsPath());
  return *current;
}

void SetCurrentSettings(Settings settings) {
  std::lock_guard lock(SettingsMutex());
  // When this runs before the first CurrentSettings call, that call finds a value and does not
  // read the file.
  Current() = std::move(settings);
}

}  // namespace env
