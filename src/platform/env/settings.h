// The library's settings file: one INI-style file, Windows-1252 or UTF-8
// (env::TextFileToUtf8 tells them apart), with [section] headers and
// key = value lines ending in CR LF, LF or CR alone. A line whose first non-blank character is ";" or "#" is
// a comment; a value is everything after "=" to the end of the line, blanks
// at both ends trimmed, so a password may hold ";" and "#". A key given twice
// in a section is an error.
// Its path is $REPOSICAO_CONFIG, else $XDG_CONFIG_HOME/reposicao/reposicao.ini,
// else ~/.config/reposicao/reposicao.ini (the home folder of env::HomeFolder).
// A missing file gives the defaults.
//
// Sections used across the library:
//   [folders]         windows, system
//   [format]          decimal_separator, thousands_separator, short_date, long_time
//   [database]        password (shared by the connections without their own),
//                     user, charset (branch connections), connect_timeout
//   [alias:NAME]      driver (firebird|odbc), database, user, password, charset
//   [directory]       user, password (scrambled), factor
//   [spreadsheet]     folder (where exported workbooks go), viewer (program that
//                     opens them, default xdg-open; "none" opens nothing)
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace env {

class Settings {
 public:
  Settings() = default;

  // Reads the file at path; a missing file gives empty settings (defaults).
  // An unreadable file (not a regular file, a read error) or a malformed one
  // throws std::runtime_error naming the file and, for a malformed line, its
  // number.
  static Settings LoadFile(const std::filesystem::path& path);
  // Parses UTF-8 text; source names it in error messages.
  static Settings FromText(std::string_view utf8, const std::string& source = "(texto)");

  // Section and key names compare without regard to letter case; values are
  // trimmed of surrounding blanks.
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  std::string Get(std::string_view section, std::string_view key, std::string_view fallback) const;
  void Set(std::string_view section, std::string_view key, std::string value);

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
  std::map<std::string, std::map<std::string, std::string>> sections_;
};

// Path of the settings file as described above. Throws when none of the
// three places is known (no REPOSICAO_CONFIG, XDG_CONFIG_HOME nor home).
std::filesystem::path SettingsPath();

// The process's settings, loaded from SettingsPath() on first use.
const Settings& CurrentSettings();
// Replaces the process's settings (tests, the batch command's --config).
void SetCurrentSettings(Settings settings);

}  // namespace env
