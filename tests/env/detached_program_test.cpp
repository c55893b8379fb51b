// Starting a program that runs on its own.
#include "platform/env/detached_program.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>

namespace {

TEST(Process, CommandWordsSplitOnBlanksOnly) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"", {}},
      {"   ", {}},
      {"xdg-open", {"xdg-open"}},
      {"  libreoffice   --calc ", {"libreoffice", "--calc"}},
      {"a\tb", {"a\tb"}},
  };
  for (const auto& [line, words] : cases) EXPECT_EQ(env::CommandWords(line), words) << line;
}

// The program is no child of ours: nothing is left to wait for, whether it
// ended well, gave up or is still running.
TEST(Process, StartedProgramsAreNeverOurChildrenAndFailuresAreTold) {
  const struct {
    std::vector<std::string> argv;
    std::string told;
  } cases[] = {
      {{"true"}, ""},
      {{"sleep", "2"}, ""},
      {{"sh", "-c", "exit 4"}, "o programa terminou sem abri-la (código 4)"},
      {{"/nao/existe"}, "arquivo ou pasta inexistente"},
      {{}, "nenhum programa indicado"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv.empty() ? "(nada)" : c.argv[0]);
    EXPECT_EQ(env::StartDetached(c.argv, 1000), c.told);
    errno = 0;
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }
}

}  // namespace
