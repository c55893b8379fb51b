#include "platform/env/file_set.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "platform/env/file_io.h"
#include "platform/env/system_reason.h"

namespace env {
namespace {

using file_io::FailWrite;
using file_io::Fd;
using file_io::kTemporaryMark;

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
  return entry.size() == name.size() + kTemporaryMark.size() + file_io::kTemporarySuffixLength &&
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

// Writes a file of the set complete under its temporary name and flushes it.
void WriteTemporary(file_io::TemporaryFile& temporary, const SetFile& file,
                    const std::filesystem::path& blame, mode_t mode) {
  if (file.write) {
    file.write(temporary.Descriptor());
  } else {
    file_io::WriteAll(temporary.Descriptor(), file.bytes, blame);
  }
  temporary.Finish(mode);
}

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

  std::vector<file_io::TemporaryFile> temporaries;
  temporaries.reserve(files.size());
  const mode_t mode = file_io::PlainCreateMode();
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::filesystem::path path = folder / files[i].name;
    temporaries.emplace_back(dir.get(), files[i].name, path);
    WriteTemporary(temporaries.back(), files[i], path, mode);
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
