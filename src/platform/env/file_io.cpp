/*
 * Creates a uniquely named file with mode 0600, then gives it its final mode and flushes it to
 * disk before it is renamed into place. Finish must come before that rename, since it reopens the
 * temporary name. Keep comes after it; without Keep the destructor unlinks the name.
 */
#include "platform/env/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <random>

namespace env::file_io {

mode_t PlainCreateMode() {
  mode_t mask = 0;
  bool found = false;
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned value = 0;
    while (!found && std::fgets(line, sizeof line, status) != nullptr)
      found = std::sscanf(line, "Umask: %o", &value) == 1;
    std::fclose(status);
    mask = static_cast<mode_t>(value);
  }
  // Only when /proc gives no Umask line: umask() reads the mask by replacing it, which the whole
  // process sees until the second call.
  if (!found) {
    mask = ::umask(0);
    ::umask(mask);
  }
  // A umask of 022 gives 0644.
  return 0666 & ~mask;
}

TemporaryFile::TemporaryFile(int folder, const std::string& name, std::filesystem::path blame)
    : folder_(folder), blame_(std::move(blame)) {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // Trivially destructible: a thread-local object with a destructor would
  // keep the library mapped after dlclose.
  thread_local std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = name + std::string(kTemporaryMark);
    for (std::size_t i = 0; i < kTemporarySuffixLength; ++i) candidate += kChars[random() % 62];
    const int fd = ::openat(folder, candidate.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      fd_ = Fd(fd);
      name_ = std::move(candidate);
      return;
    }
    if (errno != EEXIST) FailWrite(blame_, errno);
  }
  FailWrite(blame_, EEXIST);
}

TemporaryFile::~TemporaryFile() {
  fd_.Reset();
  if (!kept_ && !name_.empty()) ::unlinkat(folder_, name_.c_str(), 0);
}

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : folder_(other.folder_),
      fd_(std::move(other.fd_)),
      name_(std::move(other.name_)),
      blame_(std::move(other.blame_)),
      kept_(other.kept_) {
  // A moved-from string may still hold its text; emptied, it stops the source's destructor from
  // unlinking the file now owned here.
  other.name_.clear();
}

void TemporaryFile::Finish(mode_t mode) {
  const int fd = ::openat(folder_, name_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) FailWrite(blame_, errno);
  Fd written(fd);
  if (::fchmod(written.get(), mode) != 0) FailWrite(blame_, errno);
  if (::fsync(written.get()) != 0) FailWrite(blame_, errno);
  written.Reset();
  // close can report a late write error, so its result is checked here, which Reset would not do.
  if (fd_.get() >= 0 && fd_.Close() != 0) FailWrite(blame_, errno);
}

}  // namespace env::file_io
