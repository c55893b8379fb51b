#include "cli/process_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <string>

#include "cli/exit_codes.h"
#include "cli/stderr_dialogs.h"
#include "platform/db/cancel.h"
#include "platform/db/firebird.h"

namespace cli {
namespace {

std::atomic<int> interrupting{0};
std::atomic<bool> stopping{false};
// The signal mask the command started with, for the programs it starts.
sigset_t initial_mask;

// Signals that were ignored when the command started (a background job of a
// non-interactive shell ignores SIGINT): they stay ignored.
bool ignored_at_start[NSIG] = {};

// The grace the servers get to stop their statements, then the client side
// of the connections gets to fail its calls, before the process ends.
constexpr std::chrono::milliseconds kGrace{1000};

void OpenMissingStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is fd itself: the ones below are open.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

// Writes all of text to fd; false with errno set when a write fails. A
// closed pipe gives EPIPE here rather than a SIGPIPE that ends the process:
// the signal is blocked in this thread for the write and taken back.
bool WriteAll(int fd, const char* data, std::size_t size) {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &pipe, &before);
  sigset_t pending;
  sigpending(&pending);
  const bool already_pending = sigismember(&pending, SIGPIPE) == 1;
  bool ok = true;
  int error = 0;
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      error = errno;
      break;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  if (!ok && error == EPIPE && !already_pending) {
    const timespec now{};
    sigtimedwait(&pipe, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = error;
  return ok;
}

// Standard output, buffered, remembering the first failed write; after one,
// everything else written is dropped and the stream reports failure.
class StdoutBuffer : public std::streambuf {
 public:
  StdoutBuffer() { setp(buffer_, buffer_ + sizeof buffer_); }
  int Error() const { return error_; }
  bool Flush() { return sync() == 0; }

 protected:
  int_type overflow(int_type c) override {
    if (sync() != 0) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override {
    const std::size_t size = static_cast<std::size_t>(pptr() - pbase());
    setp(buffer_, buffer_ + sizeof buffer_);
    if (error_ != 0) return -1;
    if (size > 0 && !WriteAll(STDOUT_FILENO, buffer_, size)) {
      error_ = errno != 0 ? errno : EIO;
      return -1;
    }
    return 0;
  }

 private:
  char buffer_[64 * 1024];
  int error_ = 0;
};

StdoutBuffer& Stdout() {
  static StdoutBuffer buffer;
  return buffer;
}

enum class Wait { Finished, GraceOver, SignalAgain };

// Waits up to kGrace for the command to finish, or for a second stop signal:
// a user pressing Ctrl-C again means now.
Wait WaitForFinish(const sigset_t& set) {
  const auto deadline = std::chrono::steady_clock::now() + kGrace;
  while (std::chrono::steady_clock::now() < deadline) {
    const timespec slice{0, 50'000'000};
    const int sig = sigtimedwait(&set, nullptr, &slice);
    if (stopping) return Wait::Finished;
    if (sig > 0 && !ignored_at_start[sig]) return Wait::SignalAgain;
  }
  return stopping ? Wait::Finished : Wait::GraceOver;
}

[[noreturn]] void EndNow(int sig) {
  const std::string text = InterruptMessage(sig) + "\n";
  WriteAll(STDERR_FILENO, text.data(), text.size());
  ::_exit(kExitSignalBase + sig);
}

void* Watch(void*) {
  const sigset_t set = StopSignals();
  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) continue;
    if (stopping) return nullptr;
    if (ignored_at_start[sig]) continue;
    interrupting = sig;
    // A server that answers stops the running statement; the run then fails
    // its way out and closes its connections as after any other error.
    db::CancelAll();
    Wait waited = WaitForFinish(set);
    if (waited == Wait::Finished) return nullptr;
    if (waited == Wait::GraceOver) {
      // A server that does not answer (a stopped process, a dead link): the
      // calls waiting on it fail once the connections' client side is closed.
      db::AbortAll();
      waited = WaitForFinish(set);
      if (waited == Wait::Finished) return nullptr;
    }
    // Still stuck, in a connection being opened or a call that nothing can
    // cancel: the operating system closes what is left.
    EndNow(sig);
  }
}

}  // namespace

int InterruptingSignal() { return interrupting; }

ProcessGuard::ProcessGuard() {
  OpenMissingStandardDescriptors();
  previous_stdout_ = std::cout.rdbuf(&Stdout());

  const sigset_t set = StopSignals();
  for (const int sig : {SIGINT, SIGTERM}) {
    struct sigaction current {};
    sigaction(sig, nullptr, &current);
    ignored_at_start[sig] = current.sa_handler == SIG_IGN;
  }
  // Blocked here, before any thread exists, so that every thread started
  // later (the client libraries' own among them) inherits the mask and the
  // signals reach only the watcher's sigwait.
  pthread_sigmask(SIG_BLOCK, &set, &initial_mask);
  // A program the command starts (a viewer) must not inherit the block: a
  // child made by fork gets the starting mask back. (posix_spawn and system
  // skip fork handlers; nothing here uses them.)
  pthread_atfork(nullptr, nullptr, [] { pthread_sigmask(SIG_SETMASK, &initial_mask, nullptr); });
  watching_ = pthread_create(&watcher_, nullptr, Watch, nullptr) == 0;
}

ProcessGuard::~ProcessGuard() {
  StopWatcher();
  std::cout.flush();
  std::cout.rdbuf(previous_stdout_);
}

void ProcessGuard::StopWatcher() noexcept {
  if (!watching_) return;
  stopping = true;
  pthread_kill(watcher_, SIGTERM);
  pthread_join(watcher_, nullptr);
  watching_ = false;
}

int ProcessGuard::Finish(int code) {
  StopWatcher();
  std::cout.flush();
  Stdout().Flush();
  if (const int sig = interrupting; sig != 0) {
    std::cerr << InterruptMessage(sig) << '\n';
    return kExitSignalBase + sig;
  }
  if (const int error = Stdout().Error(); error != 0) {
    std::cerr << StdoutFailedMessage(error) << '\n';
    return kExitMessage;
  }
  // A server that stopped answering while a connection closed: the work
  // may look done, but the run did not end well.
  if (const auto untold = db::TakeUntoldBoundFailure(); untold && code == 0) {
    PrintMessage(*untold);
    return kExitMessage;
  }
  return code;
}

}  // namespace cli
