#include "platform/env/file_set.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "platform/env/file_io.h"
#include "platform/env/system_reason.h"

namespace env {
namespace {

constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr std::size_t kSuffixLength = 6;

using file_io::Fd;
using file_io::FailWrite;

// What flock answers on a file system that takes no locks on folders.
bool LocksUnsupported(int err) {
  return err == EBADF || err == ENOLCK || err == EOPNOTSUPP || err == EINVAL;
}

Fd OpenFolder(const std::filesystem::path& folder, const std::filesystem::path& blame) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) FailWrite(blame, errno);
  return Fd(fd);
}

bool IsTemporaryOf(std::string_view entry, std::string_view name) {
  return entry.size() == name.size() + kTemporaryMark.size() + kSuffixLength &&
         entry.substr(0, name.size()) == name &&
         entry.substr(name.size(), kTemporaryMark.size()) == kTemporaryMark;
}

// Under the lock no writer is at work: a temporary file of the set's names
// belongs to one that died.
void RemoveStale(int folder, const std::vector<SetFile>& files) {
  const int fd = ::dup(folder);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  std::vector<std::string> stale;
  while (const dirent* e = ::readdir(dir)) {
    for (const SetFile& f : files) {
      if (IsTemporaryOf(e->d_name, f.name)) stale.emplace_back(e->d_name);
    }
  }
  ::closedir(dir);
  for (const std::string& name : stale) ::unlinkat(folder, name.c_str(), 0);
}

// A new file of a unique temporary name beside `name`, removed again unless
// Keep is called.
class Temporary {
 public:
  Temporary(int folder, const std::string& name, const std::filesystem::path& blame)
      : folder_(folder) {
    static constexpr char kChars[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string candidate = name + std::string(kTemporaryMark);
      for (std::size_t i = 0; i < kSuffixLength; ++i) candidate += kChars[random() % 62];
      // The mode a plain create gives (0666 less the umask).
      const int fd = ::openat(folder, candidate.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
      if (fd >= 0) {
        fd_ = Fd(fd);
        name_ = std::move(candidate);
        return;
      }
      if (errno != EEXIST) FailWrite(blame, errno);
    }
    FailWrite(blame, EEXIST);
  }
  ~Temporary() {
    if (!kept_ && !name_.empty()) ::unlinkat(folder_, name_.c_str(), 0);
  }
  Temporary(Temporary&& other) noexcept
      : folder_(other.folder_),
        fd_(std::move(other.fd_)),
        name_(std::move(other.name_)),
        kept_(other.kept_) {
    other.name_.clear();
  }
  Temporary& operator=(Temporary&&) = delete;
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  void Write(const SetFile& file, const std::filesystem::path& blame) {
    if (file.write) {
      file.write(fd_.get());
    } else {
      file_io::WriteAll(fd_.get(), file.bytes, blame);
    }
    if (::fsync(fd_.get()) != 0) FailWrite(blame, errno);
    if (fd_.Close() != 0) FailWrite(blame, errno);
  }
  const std::string& Name() const { return name_; }
  void Keep() { kept_ = true; }

 private:
  int folder_;
  Fd fd_;
  std::string name_;
  bool kept_ = false;
};

class Lock {
 public:
  Lock(int fd, int operation) : fd_(fd) {
    while (::flock(fd_, operation) != 0) {
      if (errno == EINTR) continue;
      // A file system without locks on folders (NFS emulates them with
      // record locks, which a folder cannot take): the set is still written
      // as one, only two runs are no longer kept apart.
      if (LocksUnsupported(errno)) {
        fd_ = -1;
        return;
      }
      throw std::system_error(errno, std::generic_category());
    }
  }
  ~Lock() {
    if (fd_ >= 0) ::flock(fd_, LOCK_UN);
  }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  int fd_;
};

void Tell(FileSetObserver* observer, FileSetStep step, std::size_t index) {
  if (observer) observer->Reached(step, index);
}

}  // namespace

void WriteFileSet(const std::filesystem::path& folder, const std::vector<SetFile>& files,
                  FileSetObserver* observer) {
  if (files.empty()) return;
  const std::filesystem::path key_path = folder / files[0].name;
  const Fd dir = OpenFolder(folder, key_path);
  std::optional<Lock> lock;
  try {
    lock.emplace(dir.get(), LOCK_EX);
  } catch (const std::system_error& e) {
    FailWrite(key_path, e.code().value());
  }
  RemoveStale(dir.get(), files);
  Tell(observer, FileSetStep::Locked, 0);

  // A folder in the place of a file would stop its rename half way through
  // the set: refused while the earlier set is still whole.
  for (const SetFile& f : files) {
    struct stat st {};
    if (::fstatat(dir.get(), f.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(st.st_mode)) {
      FailWrite(folder / f.name, EISDIR);
    }
  }

  std::vector<Temporary> temporaries;
  temporaries.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::filesystem::path path = folder / files[i].name;
    temporaries.emplace_back(dir.get(), files[i].name, path);
    temporaries.back().Write(files[i], path);
    Tell(observer, FileSetStep::TemporaryFlushed, i);
  }

  if (::unlinkat(dir.get(), files[0].name.c_str(), 0) != 0 && errno != ENOENT) {
    FailWrite(key_path, errno);
  }
  Tell(observer, FileSetStep::KeyRemoved, 0);
  const auto rename = [&](std::size_t i) {
    if (::renameat(dir.get(), temporaries[i].Name().c_str(), dir.get(), files[i].name.c_str()) !=
        0) {
      FailWrite(folder / files[i].name, errno);
    }
    temporaries[i].Keep();
    Tell(observer, FileSetStep::Renamed, i);
  };
  for (std::size_t i = 1; i < files.size(); ++i) rename(i);
  rename(0);
  if (::fsync(dir.get()) != 0) FailWrite(key_path, errno);
  Tell(observer, FileSetStep::FolderSynced, 0);
}

FolderLock::FolderLock(const std::filesystem::path& folder, int wait_ms, bool exclusive) {
  fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) return;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  for (;;) {
    if (::flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0) {
      held_ = true;
      return;
    }
    // A file system without locks on folders: no writer to wait for.
    if (LocksUnsupported(errno)) {
      held_ = true;
      return;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) return;
    if (std::chrono::steady_clock::now() >= until) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace env
