// Inside env only: what its file writers (files.cpp, file_set.cpp, folders
// written whole) share, so that a failed write reads the same from each and
// every temporary name is made, finished and cleaned up one way.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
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

// The temporary name of a file being written: "<name>.tmp-" and six
// letters or digits.
inline constexpr std::string_view kTemporaryMark = ".tmp-";
inline constexpr std::size_t kTemporarySuffixLength = 6;

// The mode a plain create gives: 0666 less the process's umask (read
// without changing it, which umask() alone would do for every thread).
mode_t PlainCreateMode();

// A new file of a unique temporary name beside `name`, private to the user
// while it is written, removed again unless Keep is called.
class TemporaryFile {
 public:
  // folder: a descriptor of the folder that holds name, or AT_FDCWD with a
  // name that holds the path; blame: the file a failure names.
  TemporaryFile(int folder, const std::string& name, std::filesystem::path blame);
  ~TemporaryFile();
  TemporaryFile(TemporaryFile&& other) noexcept;
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int Descriptor() const { return fd_.get(); }
  // As given to openat with the folder.
  const std::string& Name() const { return name_; }

  // Flushes what the file under the temporary name now holds (whoever wrote
  // it: a library may make the file anew under the name), gives it mode and
  // closes it.
  void Finish(mode_t mode);
  // Renamed away: no longer removed.
  void Keep() { kept_ = true; }

 private:
  int folder_;
  Fd fd_;
  std::string name_;
  std::filesystem::path blame_;
  bool kept_ = false;
};

}  // namespace env::file_io
