// Inside env only: what its file writers (files.cpp, file_set.cpp) share, so
// that a failed write reads the same from each.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "platform/env/system_reason.h"

namespace env::file_io {

[[noreturn]] inline void FailWrite(const std::filesystem::path& path, int err) {
  throw std::runtime_error("Não foi possível gravar o arquivo \"" + path.string() +
                           "\": " + SystemReason(err));
}

// Owns a file descriptor; -1 owns none.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Reset(); }
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    Reset();
    fd_ = other.fd_;
    other.fd_ = -1;
    return *this;
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and says how the close went.
  int Close() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Writes every byte, again after a signal; a failure names blame.
inline void WriteAll(int fd, std::string_view bytes, const std::filesystem::path& blame) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      FailWrite(blame, errno);
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace env::file_io
