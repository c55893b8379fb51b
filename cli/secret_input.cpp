#include "cli/secret_input.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string_view>

#include "cli/process_guard.h"

namespace cli {
namespace {

// Echo off while it lives.
class HiddenTyping {
 public:
  explicit HiddenTyping(int fd) : fd_(fd) {
    if (::tcgetattr(fd_, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    active_ = ::tcsetattr(fd_, TCSANOW, &quiet) == 0;
  }
  ~HiddenTyping() {
    if (active_) ::tcsetattr(fd_, TCSANOW, &saved_);
  }
  HiddenTyping(const HiddenTyping&) = delete;
  HiddenTyping& operator=(const HiddenTyping&) = delete;

 private:
  int fd_;
  termios saved_{};
  bool active_ = false;
};

void WriteText(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::optional<std::string> ReadSecretLine(const std::string& prompt) {
  const bool terminal = ::isatty(STDIN_FILENO) == 1;
  std::optional<HiddenTyping> hidden;
  if (terminal) {
    // Echo off before asking: what is typed at once is not shown either.
    hidden.emplace(STDIN_FILENO);
    WriteText(STDERR_FILENO, prompt);
  }
  std::string line;
  bool ended = false;
  // Polled, so that a stop signal (taken by the command's watcher thread)
  // ends the reading with the terminal put back; read in blocks, what comes
  // after the line is left unread by the command anyway.
  char block[4096];
  while (!Interrupted()) {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&in, 1, 100);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const ssize_t n = ::read(STDIN_FILENO, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended = true;
      break;
    }
    const std::string_view got(block, static_cast<std::size_t>(n));
    const std::size_t eol = got.find('\n');
    line.append(got.substr(0, eol));
    if (line.size() > kMostSecretBytes + 1) break;  // + 1: a CR before the LF
    if (eol != std::string_view::npos) {
      ended = true;
      break;
    }
  }
  if (line.size() > kMostSecretBytes + 1 ||
      (line.size() == kMostSecretBytes + 1 && line.back() != '\r')) {
    hidden.reset();
    if (terminal) WriteText(STDERR_FILENO, "\n");
    throw std::runtime_error("O texto da entrada padrão passa de " +
                             std::to_string(kMostSecretBytes) + " bytes.");
  }
  hidden.reset();
  if (terminal) WriteText(STDERR_FILENO, "\n");
  if (Interrupted() || !ended) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace cli
