/*
 * Writes files and folders under a temporary name beside their final place, then moves them there
 * by rename, and reads regular files up to a size limit. The file writers share one path: build a
 * TemporaryFile, fill it, commit it. Folders are filled in a StagingFolder and moved by
 * PlaceFolder, while RemoveStaleStagingFolders clears leftovers. TryReadRegularFile does the
 * reading and reports a state, which ReadRegularFile turns into a value, nullopt or an exception.
 */
#include "platform/env/files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "platform/env/file_io.h"
#include "platform/env/system_reason.h"

namespace env {
namespace {

[[noreturn]] void FailRead(const std::filesystem::path& path, const std::string& reason) {
  throw std::runtime_error("Não foi possível ler o arquivo \"" + path.string() + "\": " + reason);
}

using file_io::FailWrite;

// The mode the finished file gets: that of the regular file it replaces,
// else the one a plain create gives.
mode_t FinishedMode(const std::filesystem::path& target, bool replacing) {
  // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits: 0100640
  // becomes 0640.
  struct stat st {};
  if (replacing && ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    return st.st_mode & 07777;
  return file_io::PlainCreateMode();
}

// A temporary file next to target, put in its place by Commit (or under a
// new name by CommitNew), else removed.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::filesystem::path& target)
      : target_(target), file_(AT_FDCWD, target.string(), target) {}

  std::filesystem::path Name() const { return file_.Name(); }
  int Descriptor() const { return file_.Descriptor(); }

  // Flushes what is in the file (whoever wrote it) and renames it over the
  // target.
  void Commit() {
    // The flush has to come before the rename: the other way round, a crash could leave the
    // target's name on content that never reached the disk.
    file_.Finish(FinishedMode(target_, true));
    if (::rename(file_.Name().c_str(), target_.c_str()) != 0) FailWrite(target_, errno);
    file_.Keep();
  }

  // Flushes the file as Commit does and gives it the first free name of the
  // series; the rename never replaces an existing file.
  std::filesystem::path CommitNew(const std::function<std::filesystem::path(int attempt)>& name) {
    file_.Finish(FinishedMode(target_, false));
    const char* temporary = file_.Name().c_str();
    // Ends only on success or on an error other than a taken name, so name must give different
    // paths for later attempts. If name(1) and name(2) exist, the file becomes name(3).
    for (int attempt = 1;; ++attempt) {
      const std::filesystem::path candidate = name(attempt);
      if (::renameat2(AT_FDCWD, temporary, AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) {
        file_.Keep();
        return candidate;
      }
      if (errno == EEXIST) continue;
      if (errno != EINVAL && errno != ENOSYS) FailWrite(candidate, errno);
      // File systems without the no-replace rename: a hard link fails the
      // same way on an existing name.
      if (::link(temporary, candidate.c_str()) == 0) {
        ::unlink(temporary);
        file_.Keep();
        return candidate;
      }
      if (errno != EEXIST) FailWrite(candidate, errno);
    }
  }

 private:
  std::filesystem::path target_;
  file_io::TemporaryFile file_;
};

}  // namespace

void WriteFileWhole(const std::filesystem::path& path, std::string_view bytes) {
  TemporaryFile file(path);
  file_io::WriteAll(file.Descriptor(), bytes, path);
  file.Commit();
}

void ReplaceFileWhole(const std::filesystem::path& path,
                      const std::function<void(const std::filesystem::path& temporary)>& write) {
  TemporaryFile file(path);
  write(file.Name());
  file.Commit();
}

std::filesystem::path WriteNewFileWhole(
    const std::function<std::filesystem::path(int attempt)>& name,
    const std::function<void(const std::filesystem::path& temporary)>& write) {
  // name(1) is asked for here to choose the folder and again by CommitNew, so it must be
  // repeatable. Later names must lie on the same file system, since neither a rename nor a hard
  // link crosses to another.
  TemporaryFile file(name(1));
  write(file.Name());
  return file.CommitNew(name);
}

StagingFolder::StagingFolder(const std::filesystem::path& parent, const std::string& name) {
  // mkdtemp overwrites the six X in place, hence a string that can be changed. Parent /data and
  // name abc give /data/.abc.XXXXXX.
  std::string pattern = (parent / ("." + name + ".XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("Não foi possível criar uma pasta em \"" + parent.string() +
                             "\": " + SystemReason(errno) + ".");
  }
  path_ = pattern;
}

// After PlaceFolder this path is either gone, which remove_all accepts, or holds the exchanged old
// folder, which is deleted here. The error_code form keeps a failed removal from throwing out of
// the destructor.
StagingFolder::~StagingFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void RemoveStaleStagingFolders(const std::filesystem::path& parent,
                               const std::function<bool(std::string_view name)>& owns,
                               std::chrono::seconds older_than) {
  namespace fs = std::filesystem;
  constexpr std::size_t kUnique = 6;  // mkdtemp's XXXXXX
  const auto stale = fs::file_time_type::clock::now() - older_than;
  std::error_code ec;
  for (fs::directory_iterator it(parent, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    if (file.size() < 1 + 1 + 1 + kUnique || file.front() != '.') continue;
    // For .abc.Xy12Zq, 11 characters long, dot is 4: the unique part starts at 5 and the name is
    // the 3 characters from 1.
    const std::size_t dot = file.size() - kUnique - 1;
    if (file[dot] != '.') continue;
    const std::string_view unique = std::string_view(file).substr(dot + 1);
    if (!std::all_of(unique.begin(), unique.end(),
                     [](unsigned char c) { return std::isalnum(c) != 0; }))
      continue;
    if (!owns(std::string_view(file).substr(1, dot - 1))) continue;
    std::error_code entry_ec;
    // symlink_status does not follow links, so a link to a folder is passed over.
    if (!fs::is_directory(fs::symlink_status(it->path(), entry_ec))) continue;
    // The folder's own time moves when entries are added, removed or renamed in it, not when a
    // file inside grows; older_than must allow for that.
    const auto touched = fs::last_write_time(it->path(), entry_ec);
    if (entry_ec || touched > stale) continue;
    fs::remove_all(it->path(), entry_ec);
  }
}

namespace {

[[noreturn]] void FailPlacing(const std::filesystem::path& target, int error) {
  throw std::runtime_error("Não foi possível gravar a pasta \"" + target.string() +
                           "\": " + SystemReason(error) + ".");
}

}  // namespace

void PlaceFolder(const std::filesystem::path& ready, const std::filesystem::path& target) {
  // This is enough when target is missing or an empty folder; an empty one is replaced and nothing
  // stays at ready.
  if (::rename(ready.c_str(), target.c_str()) == 0) return;
  const int error = errno;
  if (error != EEXIST && error != ENOTEMPTY) FailPlacing(target, error);
  std::error_code ec;
  // An exchange would swap with any kind of entry, so a file or link found at target is refused
  // first.
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(target, ec)))
    FailPlacing(target, ENOTDIR);
  if (::renameat2(AT_FDCWD, ready.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
    FailPlacing(target, errno);
  }
}

RegularFileRead TryReadRegularFile(const std::filesystem::path& path, std::size_t max_bytes) {
  using State = RegularFileRead::State;
  RegularFileRead r;
  // Drops and frees what was read so far, so a failed result never carries part of a file. It
  // moves r out, so its callers return at once.
  const auto fail = [&r](State state, std::string reason) {
    r.state = state;
    r.reason = std::move(reason);
    r.bytes.clear();
    r.bytes.shrink_to_fit();
    return std::move(r);
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return r;
    return fail(State::Failed, env::SystemReason(errno));
  }
  const file_io::Fd file(fd);
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return fail(State::Failed, env::SystemReason(errno));
  if (!S_ISREG(st.st_mode)) return fail(State::NotRegular, "não é um arquivo comum.");
  const auto too_large = [&] {
    return fail(State::TooLarge, "maior que " + std::to_string(max_bytes) + " bytes.");
  };
  if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) return too_large();
  try {
    // Room for what the file holds now and the read that tells its end.
    r.bytes.reserve(static_cast<std::size_t>(st.st_size) + 1);
    char buffer[8192];
    for (;;) {
      const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(State::Failed, env::SystemReason(errno));
      }
      if (n == 0) break;
      // The file may have grown since fstat, so the limit is checked again before each append:
      // with max_bytes 10000, a second full buffer would make 16384 and is refused.
      if (r.bytes.size() + static_cast<std::size_t>(n) > max_bytes) return too_large();
      r.bytes.append(buffer, static_cast<std::size_t>(n));
    }
  } catch (const std::bad_alloc&) {
    return fail(State::Failed, "memória insuficiente para lê-lo.");
  }
  r.state = State::Read;
  return r;
}

std::optional<std::string> ReadRegularFile(const std::filesystem::path& path,
                                           std::size_t max_bytes) {
  RegularFileRead r = TryReadRegularFile(path, max_bytes);
  switch (r.state) {
    case RegularFileRead::State::Missing:
      return std::nullopt;
    case RegularFileRead::State::Read:
      return std::move(r.bytes);
    case RegularFileRead::State::NotRegular:
      throw NotRegularFile("Não foi possível ler o arquivo \"" + path.string() + "\": " + r.reason);
    case RegularFileRead::State::TooLarge:
    case RegularFileRead::State::Failed:
      break;
  }
  // TooLarge and Failed arrive here; FailRead never returns, so no value is needed after the
  // switch.
  FailRead(path, r.reason);
}

}  // namespace env
