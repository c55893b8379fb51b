#include "platform/spreadsheet/quiet_stderr.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <optional>
#include <string>

namespace {

// libxlsxwriter's own error lines stay off the terminal while a workbook is
// written: a workbook it cannot create prints "[ERROR]…" on stderr outside
// a QuietStderr, and nothing inside one.
TEST(QuietStderr, KeepsTheLibrarysOwnPrintingOffTheTerminal) {
  const auto printed = [](bool quiet) {
    int pipe_fds[2];
    EXPECT_EQ(pipe(pipe_fds), 0);
    const int saved = dup(2);
    dup2(pipe_fds[1], 2);
    lxw_error closed = LXW_NO_ERROR;
    {
      std::optional<spreadsheet::QuietStderr> q;
      if (quiet) q.emplace();
      closed = workbook_close(workbook_new("/pasta/que/nao/existe/x.xlsx"));
    }
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(pipe_fds[1]);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;)
      text.append(buf, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    EXPECT_NE(closed, LXW_NO_ERROR);
    return text;
  };
  EXPECT_NE(printed(false).find("[ERROR]"), std::string::npos);
  EXPECT_EQ(printed(true), "");
}

}  // namespace
