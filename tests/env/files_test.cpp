#include "platform/env/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;

class Folder : public ::testing::Test {
 protected:
  // mkdtemp writes the generated name over the X's, so the template has to be a writable array.
  // The result points into that array, and dir_ copies it before the array goes out of scope.
  void SetUp() override {
    char tmpl[] = "/tmp/rep-files-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override {
    // ReadOnlyFolderIsAnError takes away the owner's write permission, without which entries
    // inside the folder could not be deleted.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Counts folders as well as files, without descending into them.
  std::size_t Entries() { return std::distance(fs::directory_iterator(dir_), {}); }
  fs::path dir_;
};

TEST_F(Folder, ReplacesAnEarlierFileAndLeavesNoTemporary) {
  env::WriteFileWhole(dir_ / "a.xml", "first");
  // The explicit length carries the NUL and what follows it; content handled as a C string would
  // stop after "se".
  env::WriteFileWhole(dir_ / "a.xml", std::string("se\0cond", 7));
  EXPECT_EQ(Read(dir_ / "a.xml"), std::string("se\0cond", 7));
  EXPECT_EQ(Entries(), 1u);
}

TEST_F(Folder, FailureKeepsTheEarlierFileWholeAndNamesThePath) {
  env::WriteFileWhole(dir_ / "a.xml", "earlier");
  // A folder in the way of the rename: the write fails at the very end.
  fs::create_directory(dir_ / "b.xml");
  try {
    env::WriteFileWhole(dir_ / "b.xml", "new");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    // rfind with position 0 can match at the start alone, so this tests for a prefix. The system's
    // reason after the colon is left open.
    EXPECT_EQ(std::string(e.what()).rfind(
                  "Não foi possível gravar o arquivo \"" + (dir_ / "b.xml").string() + "\": ", 0),
              0u)
        << e.what();
  }
  EXPECT_THROW(env::WriteFileWhole(dir_ / "missing" / "c.xml", "x"), std::runtime_error);
  // The writer's own exception must reach the caller, with a.xml untouched.
  EXPECT_THROW(env::ReplaceFileWhole(dir_ / "a.xml",
                                     [](const fs::path&) { throw std::runtime_error("falhou"); }),
               std::runtime_error);
  EXPECT_EQ(Read(dir_ / "a.xml"), "earlier");
  EXPECT_EQ(Entries(), 2u);  // a.xml and the folder b.xml, no temporaries
}

TEST_F(Folder, ReadOnlyFolderIsAnError) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  // Read and execute stay, so the folder can still be entered and listed; what fails is creating
  // an entry in it.
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_THROW(env::WriteFileWhole(dir_ / "a.xml", "x"), std::runtime_error);
}

TEST_F(Folder, WriterCreatesTheFileItselfUnderTheTemporaryName) {
  env::ReplaceFileWhole(dir_ / "book.xlsx", [this](const fs::path& temporary) {
    // A temporary beside the target lies on the same file system, which a rename needs.
    EXPECT_EQ(temporary.parent_path(), dir_);
    std::ofstream(temporary, std::ios::binary | std::ios::trunc) << "PK";
  });
  EXPECT_EQ(Read(dir_ / "book.xlsx"), "PK");
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "book.xlsx").c_str(), &st), 0);
  // The umask can be read only by setting it, hence the set to 0 and the immediate restore. With a
  // mask of 022 the expected mode is 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

// A replaced file keeps its mode (a workbook of mode 0640 stays 0640, also
// when the writer made the file anew); new files follow the umask, also
// beside an existing name of another mode.
TEST_F(Folder, ReplacedFilesKeepTheirModeAndNewOnesFollowTheUmask) {
  const auto mode = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  };
  const mode_t before = ::umask(027);
  env::WriteFileWhole(dir_ / "new.xml", "x");
  EXPECT_EQ(mode(dir_ / "new.xml"), 0640u);
  ::umask(022);
  // Under umask 022 a new file would get 0644, which is none of these modes, so a match shows that
  // the old mode was carried over.
  for (const mode_t kept : {0600u, 0640u, 0664u}) {
    std::ofstream(dir_ / "a.xml") << "old";
    fs::permissions(dir_ / "a.xml", static_cast<fs::perms>(kept));
    env::WriteFileWhole(dir_ / "a.xml", "new");
    EXPECT_EQ(mode(dir_ / "a.xml"), kept);
    // Removing and recreating the temporary gives it a fresh mode from the umask, so the kept mode
    // has to be applied after the writer has run.
    env::ReplaceFileWhole(dir_ / "a.xml", [](const fs::path& temporary) {
      fs::remove(temporary);
      std::ofstream(temporary) << "remade";
    });
    EXPECT_EQ(mode(dir_ / "a.xml"), kept);
  }
  const auto name = [this](int attempt) {
    return dir_ / (attempt == 1 ? std::string("a.xml") : "a" + std::to_string(attempt) + ".xml");
  };
  // a.xml exists with mode 0664, so attempt 2 is taken; 0644 shows that nothing was copied from
  // a.xml.
  EXPECT_EQ(env::WriteNewFileWhole(name, [](const fs::path& t) { std::ofstream(t) << "n"; }),
            dir_ / "a2.xml");
  EXPECT_EQ(mode(dir_ / "a2.xml"), 0644u);
  ::umask(before);
}

TEST_F(Folder, NewFileTakesTheFirstFreeNameAndNeverReplacesOne) {
  const auto name = [this](int attempt) {
    return dir_ / ("export" + (attempt > 1 ? " (" + std::to_string(attempt) + ")" : "") + ".xlsx");
  };
  const auto write = [](const std::string& text) {
    return [text](const fs::path& temporary) { std::ofstream(temporary) << text; };
  };
  EXPECT_EQ(env::WriteNewFileWhole(name, write("a")), dir_ / "export.xlsx");
  // A file that appears while the content is being written keeps its name.
  EXPECT_EQ(env::WriteNewFileWhole(name,
                                   [&](const fs::path& temporary) {
                                     // "export (2).xlsx" was still free when this writer started.
                                     // The name is taken before the content is finished, so the
                                     // choice must move on to attempt 3.
                                     std::ofstream(dir_ / "export (2).xlsx") << "other";
                                     std::ofstream(temporary) << "b";
                                   }),
            dir_ / "export (3).xlsx");
  EXPECT_EQ(Read(dir_ / "export.xlsx"), "a");
  EXPECT_EQ(Read(dir_ / "export (2).xlsx"), "other");
  EXPECT_EQ(Read(dir_ / "export (3).xlsx"), "b");
  EXPECT_EQ(Entries(), 3u);

  // A failing writer leaves nothing behind.
  EXPECT_THROW(
      env::WriteNewFileWhole(name, [](const fs::path&) { throw std::runtime_error("falhou"); }),
      std::runtime_error);
  EXPECT_EQ(Entries(), 3u);
}

// What a writer killed in the middle leaves: only folders of the staging
// pattern, of a name the caller owns, untouched for the time given, go.
TEST_F(Folder, StaleStagingFoldersOfOnesOwnNamesAreRemoved) {
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(2);
  struct Entry {
    const char* name;
    bool folder;
    bool stale;
    bool removed;
  };
  const Entry entries[] = {
      {".03.aB3dE9", true, true, true},     // a branch's, left by a kill
      {".teste.xYz012", true, true, true},  // the probe's
      {".05.Qw3rTy", true, false, false},   // a writer still at work
      {".xx.aB3dE9", true, true, false},    // a name not owned
      {".03.ab", true, true, false},        // not the pattern
      {".04.zZ9zZ9", false, true, false},   // a file of that name
      {"03", true, true, false},            // a branch folder itself
  };
  for (const Entry& e : entries) {
    const fs::path p = dir_ / e.name;
    if (e.folder) {
      fs::create_directory(p);
      std::ofstream(p / "cnpj.xml") << "x";
    } else {
      std::ofstream(p) << "x";
    }
    if (e.stale) fs::last_write_time(p, old);
  }
  const auto owned = [](std::string_view name) {
    return name == "teste" || (name.size() == 2 && std::isdigit(name[0]) && std::isdigit(name[1]));
  };
  env::RemoveStaleStagingFolders(dir_, owned, std::chrono::minutes(1));
  for (const Entry& e : entries) EXPECT_EQ(fs::exists(dir_ / e.name), !e.removed) << e.name;
}

TEST_F(Folder, ReadsOnlyRegularFilesAndNeverWaitsOnAFifo) {
  std::ofstream(dir_ / "a.cfg", std::ios::binary) << std::string("x\0y", 3);
  EXPECT_EQ(env::ReadRegularFile(dir_ / "a.cfg", 100).value(), std::string("x\0y", 3));
  EXPECT_FALSE(env::ReadRegularFile(dir_ / "none.cfg", 100).has_value());

  // A FIFO with no writer would block an ordinary open for ever.
  ASSERT_EQ(::mkfifo((dir_ / "fifo.cfg").c_str(), 0600), 0);
  fs::create_directory(dir_ / "dir.cfg");
  for (const char* name : {"fifo.cfg", "dir.cfg"}) {
    try {
      env::ReadRegularFile(dir_ / name, 100);
      ADD_FAILURE() << name;
    } catch (const env::NotRegularFile& e) {
      EXPECT_EQ(std::string(e.what()), "Não foi possível ler o arquivo \"" +
                                           (dir_ / name).string() + "\": não é um arquivo comum.");
    }
  }
}

TEST_F(Folder, ReadErrorsAndOversizeNameTheFile) {
  // A regular file whose reading fails: the memory of this process at
  // address 0, reached through a link so that the name is ours.
  fs::create_symlink("/proc/self/mem", dir_ / "mem.cfg");
  // One byte over the limit of 100 passed below.
  std::ofstream(dir_ / "big.cfg", std::ios::binary) << std::string(101, 'x');
  for (const char* name : {"mem.cfg", "big.cfg"}) {
    try {
      env::ReadRegularFile(dir_ / name, 100);
      ADD_FAILURE() << name;
    } catch (const env::NotRegularFile& e) {
      // Handlers are tried in order, so this one stands first to tell the two kinds of failure
      // apart.
      ADD_FAILURE() << e.what();
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()).rfind(
                    "Não foi possível ler o arquivo \"" + (dir_ / name).string() + "\": ", 0),
                0u)
          << e.what();
    }
  }
}

}  // namespace
