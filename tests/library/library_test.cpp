// The library as a host meets it: loaded by the host program in a process of
// its own (one load per process), on the offscreen platform.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "db_fixtures.h"
#include "directory/scrambled.h"
#include "file_text.h"
#include "replenishment_fixtures.h"

namespace {

namespace fs = std::filesystem;

struct HostRun {
  int code = -1;
  std::string out;
  std::string err;
};

using testsupport::Slurp;

std::string Quote(const std::string& s) { return "'" + s + "'"; }

class Library : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::FreshTestFolder("library");
    fs::create_directories(dir_ / "work");
    fs::create_directories(dir_ / "runtime");
    fs::permissions(dir_ / "runtime", fs::perms::owner_all);
    static const std::string store =
        testsupport::CreateDatabase(
            "library_store",
            fixtures::With(fixtures::StoreData(),
                           {testsupport::CustomerNumberComment(directory::Scramble("4217", 6, 7))}))
            .connection;
    static const std::string bare =
        testsupport::CreateDatabase("library_store_bare", fixtures::StoreData()).connection;
    static const std::string dsn =
        testsupport::CreateBranchDirectory(
            "LibraryDir", {{4217, 3, "127.0.0.1", std::to_string(testsupport::FirebirdPort()),
                            "/nada.fdb", "Filial Centro"}})
            .dsn;
    store_ = store;
    bare_store_ = bare;
    dsn_ = dsn;
    WriteSettings(store_, dir_ / "system");
  }

  void WriteSettings(const std::string& store, const fs::path& system) {
    std::string text = testsupport::AliasSettingsText(store, dsn_);
    text += "\n[folders]\nwindows = " + (dir_ / "windows").string() +
            "\nsystem = " + system.string() + "\n";
    testsupport::WriteSettingsFile(dir_ / "reposicao.ini", text);
  }

  // display: the environment that names the platform, or unsets it.
  HostRun Host(const std::string& args,
               const std::string& display = "QT_QPA_PLATFORM=offscreen") {
    const fs::path out = dir_ / "out.txt";
    const fs::path err = dir_ / "err.txt";
    const std::string command =
        "cd " + Quote((dir_ / "work").string()) + " && env " + display +
        " XDG_RUNTIME_DIR=" + Quote((dir_ / "runtime").string()) +
        " REPOSICAO_CONFIG=" + Quote((dir_ / "reposicao.ini").string()) + " " +
        Quote(REPOSICAO_HOST) + " " + args + " >" + Quote(out.string()) + " 2>" +
        Quote(err.string());
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
  }

  // The host started with exec, so that a signal sent to the pid reaches it.
  pid_t StartHost(const std::string& args) {
    const std::string command =
        "cd " + Quote((dir_ / "work").string()) +
        " && exec env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=" +
        Quote((dir_ / "runtime").string()) +
        " REPOSICAO_CONFIG=" + Quote((dir_ / "reposicao.ini").string()) + " " +
        Quote(REPOSICAO_HOST) + " " + args + " >/dev/null 2>&1";
    const pid_t pid = fork();
    if (pid == 0) {
      execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }

  fs::path dir_;
  std::string store_, bare_store_, dsn_;
};

TEST_F(Library, ExportsOnlyShowDLLForm) {
  const std::string command = "nm -D --defined-only --extern-only " + Quote(REPOSICAO_LIBRARY);
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string listing;
  char buf[512];
  while (std::fgets(buf, sizeof buf, pipe) != nullptr) listing += buf;
  ASSERT_EQ(pclose(pipe), 0);
  std::istringstream lines(listing);
  std::vector<std::string> names;
  for (std::string line; std::getline(lines, line);)
    names.push_back(line.substr(line.rfind(' ') + 1));
  EXPECT_EQ(names, std::vector<std::string>{"ShowDLLForm"}) << listing;
}

TEST_F(Library, BarcodeLibraryWrittenWhenMissingAndLeftAsItIsWhenPresent) {
  const fs::path zint = dir_ / "system" / "zint.dll";
  HostRun r = Host("--so-carregar");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(Slurp(zint), Slurp(REP_ZINT_RESOURCE));
  EXPECT_GT(fs::file_size(zint), 100000u);

  for (const std::string content : {"", "outro"}) {
    std::ofstream(zint, std::ios::binary | std::ios::trunc) << content;
    r = Host("--so-carregar");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(Slurp(zint), content);
  }
}

TEST_F(Library, ASystemFolderThatCannotBeWrittenEndsTheLoadWithItsReason) {
  std::ofstream(dir_ / "not-a-folder") << "x";
  WriteSettings(store_, dir_ / "not-a-folder");
  const HostRun r = Host("--fechar-apos 3000");
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.err.find("DLL_Reposicao_Estoque: "), std::string::npos);
  EXPECT_NE(r.err.find("zint.dll"), std::string::npos) << r.err;
  // ShowDLLForm returns at once: nothing was shown.
  EXPECT_NE(r.out.find("ShowDLLForm (chamada 1) retornou depois de 0 ms."), std::string::npos)
      << r.out;
}

TEST_F(Library, TheHostShowsTheScreenOnceAndSaysHowItEnded) {
  const HostRun r = Host("--fechar-apos 500 --duas-vezes --valor -7");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;
  // The first call shows the screen until the host's timer closes it; the
  // second returns at once.
  EXPECT_NE(r.out.find("ShowDLLForm (chamada 1) retornou depois de "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ShowDLLForm (chamada 2) retornou depois de 0 ms."), std::string::npos)
      << r.out;
  // The close step ran: the choices were saved.
  EXPECT_EQ(Slurp(dir_ / "work" / "Dll_Reposicao_estoque_jan.cfg"), "\r\nN\r\n2\r\n");
}

TEST_F(Library, WithoutAQtApplicationTheLibraryMakesItsOwn) {
  // No customer number: the message is answered and the screen closes
  // itself; the library's own application ran the showing.
  WriteSettings(bare_store_, dir_ / "system");
  const HostRun r = Host("--sem-qt --fechar-apos 1000");
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("ShowDLLForm (chamada 1) retornou depois de "), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists(dir_ / "work" / "Dll_Reposicao_estoque_jan.cfg"));
}

// A host that calls from a thread other than its interface's (or, without a
// Qt application, other than the process's first) is told so, and goes on.
TEST_F(Library, ACallOffTheInterfaceThreadIsRefusedWithAMessage) {
  for (const std::string host_qt : {"", "--sem-qt "}) {
    SCOPED_TRACE(host_qt);
    const HostRun r = Host(host_qt + "--outra-linha --fechar-apos 300");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err,
              "DLL_Reposicao_Estoque: ShowDLLForm foi chamada fora da linha de execução da "
              "interface do programa; a tela não foi mostrada.\n");
    EXPECT_NE(r.out.find("ShowDLLForm (chamada 1) retornou depois de "), std::string::npos)
        << r.out;
  }
}

// The way to show the screen again is to unload the library and load it anew:
// each load runs the load steps and shows the screen once more, whether the
// host has its Qt application or the library makes its own.
TEST_F(Library, UnloadingAndLoadingAgainShowsTheScreenAgain) {
  for (const std::string host_qt : {"", "--sem-qt "}) {
    SCOPED_TRACE(host_qt);
    fs::remove(dir_ / "system" / "zint.dll");
    const HostRun r = Host(host_qt + "--recarregar --duas-vezes --fechar-apos 600");
    EXPECT_EQ(r.code, 0) << r.err;
    std::vector<long> took;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      long ms = 0;
      int call = 0;
      if (std::sscanf(line.c_str(), "ShowDLLForm (chamada %d) retornou depois de %ld ms.", &call,
                      &ms) == 2)
        took.push_back(ms);
    }
    ASSERT_EQ(took.size(), 4u) << r.out;
    // Each load: the first call shows until the host closes the screen, the
    // second returns at once.
    EXPECT_GE(took[0], 500);
    EXPECT_LT(took[1], 100);
    EXPECT_GE(took[2], 500) << r.out;
    EXPECT_LT(took[3], 100);
    EXPECT_TRUE(fs::exists(dir_ / "system" / "zint.dll"));
  }
}

TEST_F(Library, WithoutADisplayTheHostAndTheLibrarySaySoAndNothingAborts) {
  const std::string none = "-u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM";
  const std::string message = "Não há tela disponível: defina DISPLAY ou QT_QPA_PLATFORM.\n";
  for (const std::string& display : {none, std::string("-u DISPLAY QT_QPA_PLATFORM=xcb")}) {
    const HostRun r = Host("--fechar-apos 500", display);
    EXPECT_EQ(r.code, 1) << display;
    EXPECT_EQ(r.err, message) << display;
  }
  // The library would make the Qt application itself: it says so and
  // returns, and the host goes on.
  const HostRun r = Host("--sem-qt --fechar-apos 500", none);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, message);
  EXPECT_NE(r.out.find("ShowDLLForm (chamada 1) retornou"), std::string::npos) << r.out;
}

// The Firebird client installs handlers of its own when the store connection
// opens (at load and in the show step); the host keeps its default ones.
TEST_F(Library, SigintAndSigtermEndAHostShowingTheScreen) {
  for (const int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    const pid_t pid = StartHost("--fechar-apos 60000");
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_EQ(kill(pid, sig), 0);
    const auto sent = std::chrono::steady_clock::now();
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() - sent < std::chrono::seconds(2))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (ended == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "the host survived signal " << sig;
      continue;
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
  }
}

}  // namespace
