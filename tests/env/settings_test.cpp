#include "platform/env/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/env/folders.h"

namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/rep-settings-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(Settings, ParsesSectionsKeysAndCommentsIgnoringCase) {
  const env::Settings s = env::Settings::FromText(
      "# comment\n; another\n[Alias:SISTEMA]\r\nDriver = firebird \r\n"
      "database=127.0.0.1/3050:/d/loja.fdb\n\n[folders]\nwindows = /srv/w\n");
  EXPECT_EQ(s.Get("alias:sistema", "DRIVER").value(), "firebird");
  EXPECT_EQ(s.Get("ALIAS:SISTEMA", "database").value(), "127.0.0.1/3050:/d/loja.fdb");
  EXPECT_EQ(s.Get("folders", "windows", "x"), "/srv/w");
  EXPECT_FALSE(s.Get("folders", "system").has_value());
  EXPECT_EQ(s.Get("nosection", "k", "fallback"), "fallback");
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
  };
  for (const Case& c : cases) {
    try {
      env::Settings::FromText(c.text, "/etc/x.ini");
      ADD_FAILURE() << c.text;
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("/etc/x.ini"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
    }
  }
}

TEST(Settings, MissingFileGivesDefaultsAndFileIsWindows1252) {
  TempDir dir;
  const env::Settings missing = env::Settings::LoadFile(dir.path() / "none.ini");
  EXPECT_FALSE(missing.Get("folders", "windows").has_value());

  const fs::path file = dir.path() / "r.ini";
  std::ofstream(file, std::ios::binary) << "[folders]\nwindows = /srv/Reposi\xE7\xE3o/\n";
  const env::Settings s = env::Settings::LoadFile(file);
  EXPECT_EQ(s.Get("folders", "windows").value(), "/srv/Reposição/");
  EXPECT_EQ(s.Path(), file);
}

TEST(Settings, UnreadableFileIsAnErrorNamingIt) {
  TempDir dir;
  // A folder in place of the file cannot be read as one.
  const fs::path file = dir.path() / "dir.ini";
  fs::create_directory(file);
  EXPECT_THROW(
      {
        try {
          env::Settings::LoadFile(file);
        } catch (const std::runtime_error& e) {
          EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos);
          throw;
        }
      },
      std::runtime_error);
}

TEST(Settings, PathComesFromTheEnvironment) {
  setenv("REPOSICAO_CONFIG", "/x/y.ini", 1);
  EXPECT_EQ(env::SettingsPath(), fs::path("/x/y.ini"));
  unsetenv("REPOSICAO_CONFIG");
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  EXPECT_EQ(env::SettingsPath(), fs::path("/cfg/reposicao/reposicao.ini"));
  unsetenv("XDG_CONFIG_HOME");
}

TEST(Folders, FromSettingsWithoutTrailingSeparator) {
  env::Settings s;
  s.Set("folders", "windows", "/srv/windows//");
  env::SetCurrentSettings(s);
  EXPECT_EQ(env::WindowsFolderPath(), fs::path("/srv/windows"));
  EXPECT_EQ((env::WindowsFolderPath() / "temp/rep_item_ped.xml").string(),
            "/srv/windows/temp/rep_item_ped.xml");
  setenv("XDG_DATA_HOME", "/data", 1);
  EXPECT_EQ(env::SystemFolderPath(), fs::path("/data/reposicao/system"));
  unsetenv("XDG_DATA_HOME");
  env::SetCurrentSettings({});
}

}  // namespace
