/*
 * Checks how settings text becomes values, and how the settings file and the data folders are
 * located. The parsing cases hand literal text to FromText, or write bytes into a TempDir and go
 * through LoadFile, and then read the result back with Get. The path cases run in the
 * PathEnvironment fixture, which clears the environment variables they depend on and restores them
 * afterwards. The folder functions also read process-wide current settings, so those cases call
 * SetCurrentSettings before asking for a path.
 */
#include "platform/env/settings.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/env/folders.h"

namespace {

namespace fs = std::filesystem;

// Owns a folder with a unique name for the life of the object. The destructor also runs when an
// ASSERT returns early from a test, so nothing stays behind in /tmp.
class TempDir {
 public:
  TempDir() {
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the six
    // X characters.
    char tmpl[] = "/tmp/rep-settings-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  // remove_all deletes a symbolic link itself and does not follow it, so a test may leave links to
  // files outside the folder.
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(Settings, ParsesSectionsKeysAndCommentsIgnoringCase) {
  // The text mixes CR LF with LF and puts blanks around the equals sign. "Driver = firebird \r\n"
  // must give "firebird", without the blank or the CR.
  const env::Settings s = env::Settings::FromText(
      "# comment\n; another\n[Alias:SISTEMA]\r\nDriver = firebird \r\n"
      "database=127.0.0.1/3050:/d/loja.fdb\n\n[folders]\nwindows = /srv/w\n");
  EXPECT_EQ(s.Get("alias:sistema", "DRIVER").value(), "firebird");
  EXPECT_EQ(s.Get("ALIAS:SISTEMA", "database").value(), "127.0.0.1/3050:/d/loja.fdb");
  // With a third argument Get returns a plain string and falls back to that argument; with two it
  // returns an optional, which is empty when the section or key is absent.
  EXPECT_EQ(s.Get("folders", "windows", "x"), "/srv/w");
  EXPECT_FALSE(s.Get("folders", "system").has_value());
  EXPECT_EQ(s.Get("nosection", "k", "fallback"), "fallback");
}

TEST(Settings, ValuesRunToTheEndOfTheLineAndCommentsStandAlone) {
  const env::Settings s = env::Settings::FromText(
      "  ; indented comment\n\t# tab and comment\n[database]\n"
      "password = a;b#c ; d  \nuser=\n");
  // Only the blanks at both ends are trimmed; semicolons, hashes and inner blanks belong to the
  // value, so a password may contain them.
  EXPECT_EQ(s.Get("database", "password").value(), "a;b#c ; d");
  // A key with nothing after the equals sign is present with an empty value, which differs from a
  // missing key.
  EXPECT_EQ(s.Get("database", "user").value(), "");
}

TEST(Settings, MalformedLinesNameTheFileAndLine) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"[a]\nk = v\njust words\n", "linha 3"},
      {"k = v\n", "linha 1"},
      {"[a]\n[b\n", "linha 2"},
      {"[a]\n = v\n", "linha 2"},
      // A comment after a header makes no header.
      {"[format]   ; defaults\n", "linha 1: seção mal formada"},
      // The same key twice in a section, also across two headers of it.
      {"[database]\npassword = 1\n[x]\nk = v\n[DATABASE]\nPassword = 2\n",
       "linhas 2 e 6: chave \"password\" repetida na seção [database]"},
  };
  for (const Case& c : cases) {
    try {
      env::Settings::FromText(c.text, "/etc/x.ini");
      // ADD_FAILURE records the failure without leaving the function, so the remaining cases still
      // run.
      ADD_FAILURE() << c.text;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("/etc/x.ini"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
    }
  }
}

TEST(Settings, MissingFileGivesDefaultsAndFileIsWindows1252) {
  TempDir dir;
  // A file that does not exist is no error: it loads as settings without values. A file that
  // exists but cannot be read throws instead.
  const env::Settings missing = env::Settings::LoadFile(dir.path() / "none.ini");
  EXPECT_FALSE(missing.Get("folders", "windows").has_value());

  const fs::path file = dir.path() / "r.ini";
  // The bytes E7 and E3 are not valid UTF-8 here, so the text is taken as Windows-1252, and Get
  // returns it as UTF-8. The trailing slash survives, since Get does not treat values as paths.
  std::ofstream(file, std::ios::binary) << "[folders]\nwindows = /srv/Reposi\xE7\xE3o/\n";
  const env::Settings s = env::Settings::LoadFile(file);
  EXPECT_EQ(s.Get("folders", "windows").value(), "/srv/Reposição/");
  EXPECT_EQ(s.Path(), file);
}

TEST(Settings, FileWithAUtf8ByteOrderMarkIsUtf8) {
  TempDir dir;
  const fs::path file = dir.path() / "r.ini";
  // The mark must be removed before parsing, or the first line would not begin with a bracket and
  // would be no header.
  std::ofstream(file, std::ios::binary)
      << "\xEF\xBB\xBF[folders]\r\nwindows = /srv/S\xC3\xA3o Paulo\r\n";
  EXPECT_EQ(env::Settings::LoadFile(file).Get("folders", "windows").value(), "/srv/São Paulo");
}

// Files as editors save them: UTF-8 without a mark, Windows-1252, and lines
// ended by CR LF, LF or a CR alone (old Mac editors), mixed too.
TEST(Settings, FilesInEitherEncodingAndWithAnyLineEnd) {
  struct Case {
    std::string bytes;
    std::string folder;
  };
  const Case cases[] = {
      {"[folders]\nwindows = /srv/S\xC3\xA3o Paulo\n", "/srv/São Paulo"},
      {"[folders]\r\nwindows = /srv/S\xE3o Paulo\r\n", "/srv/São Paulo"},
      {"; x\r[folders]\rwindows = /srv/S\xC3\xA3o Paulo\rsystem = /s\r", "/srv/São Paulo"},
      {"[folders]\r\n\r; c\nwindows = /w\r", "/w"},
  };
  TempDir dir;
  const fs::path file = dir.path() / "r.ini";
  for (const Case& c : cases) {
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before LoadFile opens it.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
    const env::Settings s = env::Settings::LoadFile(file);
    // value_or keeps a missing key from throwing, so the case is reported with its bytes and the
    // loop goes on.
    EXPECT_EQ(s.Get("folders", "windows").value_or("(none)"), c.folder) << c.bytes;
  }
  // The line numbers of messages count every kind of line end.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "[a]\rk = 1\r\n\nk = 2\r";
  try {
    env::Settings::LoadFile(file);
    ADD_FAILURE() << "repeated key accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("linhas 2 e 4"), std::string::npos) << e.what();
  }
}

TEST(Settings, ANulAnywhereInTheFileIsAnErrorNamingTheLine) {
  // The lengths are given because a string built from a bare literal would stop at the first NUL.
  // The first literal is split after \0, since "\034" would be read as one octal escape.
  const struct {
    std::string text;
    int line;
  } cases[] = {
      {std::string("[database]\npassword = 12\0" "34\n", 28), 2},
      // Where blanks are trimmed: before the first line, at a line's end.
      {std::string(4096, '\0') + "[database]\nuser = X\n", 1},
      {std::string("[database]\nuser = X\0\0\n", 22), 2},
  };
  for (const auto& c : cases) {
    try {
      env::Settings::FromText(c.text, "/etc/x.ini");
      ADD_FAILURE() << "NUL accepted on line " << c.line;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), "Arquivo de configuração /etc/x.ini, linha " + std::to_string(c.line) +
                              ": caractere nulo (NUL) no texto.");
    }
  }
}

TEST(Settings, UnreadableFileIsAnErrorNamingIt) {
  TempDir dir;
  // A folder, a FIFO (which must not hang the reading) and a regular file
  // whose reading fails: this process's memory at address 0, through a link.
  const fs::path folder = dir.path() / "dir.ini";
  fs::create_directory(folder);
  const fs::path fifo = dir.path() / "fifo.ini";
  // An ASSERT, because without the FIFO the loop would load a missing file, which is no error.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path failing = dir.path() / "mem.ini";
  fs::create_symlink("/proc/self/mem", failing);
  for (const fs::path& file : {folder, fifo, failing}) {
    try {
      env::Settings::LoadFile(file);
      ADD_FAILURE() << file;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
    }
  }
}

// The variables of the settings path, restored after each case.
class PathEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : kNames) {
      const char* v = std::getenv(name);
      // The value is copied into a string before unsetenv, which may invalidate the pointer from
      // getenv. An empty optional marks a variable that was not set, as distinct from one set to
      // an empty text.
      saved_.emplace_back(v ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(name);
    }
  }
  void TearDown() override {
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
      // saved_ is filled in the order of kNames, so the same index belongs to the same variable.
      if (saved_[i])
        setenv(kNames[i], saved_[i]->c_str(), 1);
      else
        unsetenv(kNames[i]);
    }
  }
  // Asks the password database directly, so the expectations hold for whichever user runs the
  // tests.
  static fs::path PasswordHome() { return getpwuid(getuid())->pw_dir; }

  static constexpr const char* kNames[] = {"REPOSICAO_CONFIG", "XDG_CONFIG_HOME", "HOME",
                                           "XDG_DATA_HOME"};
  std::vector<std::optional<std::string>> saved_;
};

// REPOSICAO_CONFIG names the file itself and wins over the rest. XDG_CONFIG_HOME and HOME only
// name a base folder, below which the path is built, and each is passed over unless it is
// absolute.
TEST_F(PathEnvironment, SettingsPathNeverComesFromAnEmptyHome) {
  setenv("REPOSICAO_CONFIG", "/x/y.ini", 1);
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(env::SettingsPath(), fs::path("/x/y.ini"));
  unsetenv("REPOSICAO_CONFIG");
  EXPECT_EQ(env::SettingsPath(), fs::path("/cfg/reposicao/reposicao.ini"));
  // A relative XDG_CONFIG_HOME is no place; HOME is used.
  setenv("XDG_CONFIG_HOME", "cfg", 1);
  setenv("HOME", "/home/ana", 1);
  EXPECT_EQ(env::SettingsPath(), fs::path("/home/ana/.config/reposicao/reposicao.ini"));
  unsetenv("XDG_CONFIG_HOME");
  // Without a usable HOME, the password database's home folder.
  for (const char* home : {"", "relative"}) {
    setenv("HOME", home, 1);
    EXPECT_EQ(env::SettingsPath(), PasswordHome() / ".config/reposicao/reposicao.ini") << home;
  }
  unsetenv("HOME");
  EXPECT_EQ(env::SettingsPath(), PasswordHome() / ".config/reposicao/reposicao.ini");
  EXPECT_EQ(env::HomeFolder(), PasswordHome());
}

TEST_F(PathEnvironment, DefaultFoldersNeverComeFromAnEmptyHome) {
  // Empty settings name no folder, so the defaults built from the environment are what is tested.
  env::SetCurrentSettings({});
  setenv("HOME", "", 1);
  EXPECT_EQ(env::WindowsFolderPath(), PasswordHome() / ".local/share/reposicao/windows");
  setenv("XDG_DATA_HOME", "/data", 1);
  EXPECT_EQ(env::SystemFolderPath(), fs::path("/data/reposicao/system"));
}

// The example of the README, parsed as a settings file is.
TEST(Settings, ReadmeExampleIsAValidFile) {
  std::ifstream in(REP_README);
  ASSERT_TRUE(in) << REP_README;
  std::string line;
  // If the heading is missing this reads to the end, the block stays empty and the ASSERT below
  // reports it.
  while (std::getline(in, line) && line != "## Settings") {
  }
  // The first indented block of the section.
  std::string block;
  bool inside = false;
  while (std::getline(in, line)) {
    // Searching backwards from position 0 can match only at the start, so this tests for four
    // leading blanks.
    const bool code = line.rfind("    ", 0) == 0;
    if (code) {
      block += line.substr(4) + "\n";
      inside = true;
    } else if (inside && !line.empty()) {
      break;
    } else if (inside) {
      // Empty lines inside the block are kept, so line numbers in a parse error still match the
      // block. The first unindented line with text ends it.
      block += "\n";
    }
  }
  ASSERT_FALSE(block.empty());
  const env::Settings s = env::Settings::FromText(block, "README.md");
  EXPECT_EQ(s.Get("folders", "windows").value(), "/srv/reposicao/windows");
  EXPECT_EQ(s.Get("format", "decimal_separator").value(), ",");
  EXPECT_EQ(s.Get("format", "thousands_separator").value(), ".");
  EXPECT_EQ(s.Get("database", "connect_timeout").value(), "15");
  EXPECT_EQ(s.Get("database", "statement_timeout").value(), "300");
  EXPECT_EQ(s.Get("database", "wire_compression").value(), "auto");
  EXPECT_EQ(s.Get("database", "wire_crypt").value(), "enabled");
  EXPECT_EQ(s.Get("alias:SISTEMA", "database").value(), "/path/loja.fdb");
  EXPECT_EQ(s.Get("alias:QuorinNet", "driver").value(), "odbc");
  EXPECT_EQ(s.Get("directory", "factor").value(), "7");
  EXPECT_EQ(s.Get("spreadsheet", "viewer").value(), "xdg-open");
}

TEST(Folders, FromSettingsWithoutTrailingSeparator) {
  env::Settings s;
  s.Set("folders", "windows", "/srv/windows//");
  env::SetCurrentSettings(s);
  EXPECT_EQ(env::WindowsFolderPath(), fs::path("/srv/windows"));
  EXPECT_EQ((env::WindowsFolderPath() / "temp/rep_item_ped.xml").string(),
            "/srv/windows/temp/rep_item_ped.xml");
  // Read again at each call, not kept from the first.
  s.Set("folders", "windows", "/srv/outra/");
  env::SetCurrentSettings(s);
  EXPECT_EQ(env::WindowsFolderPath(), fs::path("/srv/outra"));
  setenv("XDG_DATA_HOME", "/data", 1);
  // No system folder is set in s, so this one comes from XDG_DATA_HOME although the windows folder
  // is configured.
  EXPECT_EQ(env::SystemFolderPath(), fs::path("/data/reposicao/system"));
  unsetenv("XDG_DATA_HOME");
  // The current settings outlive the test, so they are emptied for whatever runs next in the
  // process.
  env::SetCurrentSettings({});
}

}  // namespace
