#include "platform/env/detached_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/env/system_reason.h"

namespace env {

std::vector<std::string> CommandWords(std::string_view command_line) {
  std::vector<std::string> words;
  for (std::size_t i = 0; i < command_line.size();) {
    const std::size_t start = command_line.find_first_not_of(' ', i);
    if (start == std::string_view::npos) break;
    const std::size_t end = command_line.find(' ', start);
    words.emplace_back(command_line.substr(
        start, end == std::string_view::npos ? std::string_view::npos : end - start));
    i = end == std::string_view::npos ? command_line.size() : end;
  }
  return words;
}

std::string StartDetached(std::vector<std::string> argv_words, int grace_ms) {
  if (argv_words.empty()) return "nenhum programa indicado";
  std::vector<char*> argv;
  for (std::string& w : argv_words) argv.push_back(w.data());
  argv.push_back(nullptr);

  // A child starts the program and leaves at once, so the program is never
  // waited for and never left as a zombie. A pipe closed by exec tells
  // whether it started.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return SystemReason(errno);
  const pid_t child = ::fork();
  if (child < 0) {
    const int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    return SystemReason(err);
  }
  if (child == 0) {
    ::close(report[0]);
    ::setsid();
    const pid_t program = ::fork();
    if (program == 0) {
      const int devnull = ::open("/dev/null", O_RDWR);
      if (devnull >= 0) {
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
      }
      ::execvp(argv[0], argv.data());
      const int err = errno;
      [[maybe_unused]] const auto n = ::write(report[1], &err, sizeof err);
      ::_exit(127);
    }
    if (program < 0) {
      const int err = errno;
      [[maybe_unused]] const auto n = ::write(report[1], &err, sizeof err);
      ::_exit(0);
    }
    // A program that gives up at once says so by its exit status, told as
    // the negative code (after the reason of a failed exec, which comes first).
    const timespec tick{0, 10'000'000};
    for (int waited = 0; waited < grace_ms; waited += 10) {
      int status = 0;
      const pid_t ended = ::waitpid(program, &status, WNOHANG);
      if (ended == program) {
        if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
          const int code = -WEXITSTATUS(status);
          [[maybe_unused]] const auto n = ::write(report[1], &code, sizeof code);
        }
        break;
      }
      if (ended < 0 && errno != EINTR) break;
      ::nanosleep(&tick, nullptr);
    }
    ::_exit(0);
  }
  ::close(report[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t n;
  while ((n = ::read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n != static_cast<ssize_t>(sizeof err)) return {};
  if (err < 0) return "o programa terminou sem abri-la (código " + std::to_string(-err) + ")";
  return SystemReason(err);
}

}  // namespace env
