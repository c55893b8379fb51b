// Files that a reader takes together (the quotation hand-off's three) written
// as one set: the reader finds the earlier set whole, the new set whole, or
// no key file, which it reads as "no set".
//
// The key file is the one whose presence says the set is there. A write:
//   1. takes the folder's lock (flock on the folder itself; two writers take
//      turns, readers holding FolderLock shared wait for the write to end);
//   2. removes temporary files of the set's names left by a writer that died;
//   3. writes every file complete to a temporary file in the folder and
//      flushes it; a failure here (full disk, no permission) removes the
//      temporary files and leaves the earlier set as it was;
//   4. removes the key file, renames the other files into place, renames the
//      key file last and flushes the folder.
// Dying in 4 leaves no key file: never a key file beside another set's files.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace env {

struct SetFile {
  std::string name;  // in the folder
  std::string_view bytes;
  // When given, writes the content itself into the open temporary file
  // (a streaming writer) instead of bytes; it throws to fail the set.
  std::function<void(int fd)> write = {};
};

enum class FileSetStep {
  Locked,            // the lock is held, stale temporary files are removed
  TemporaryFlushed,  // file `index` is complete and flushed under its temporary name
  KeyRemoved,        // the earlier key file is gone
  Renamed,           // file `index` has its own name
  FolderSynced,      // the set is in place and flushed
};

// Told of every step as it is passed; tests stop the writer there.
class FileSetObserver {
 public:
  virtual ~FileSetObserver() = default;
  virtual void Reached(FileSetStep step, std::size_t index) = 0;
};

// Writes the set into folder; files[0] is the key file. Failures throw
// "Não foi possível gravar o arquivo "<path>": <reason>" naming the file
// (the key file for a failure of the folder itself).
void WriteFileSet(const std::filesystem::path& folder, const std::vector<SetFile>& files,
                  FileSetObserver* observer = nullptr);

// The folder's lock as a reader holds it (shared), so that a set is never
// read half replaced, or as one that removes files of the set (exclusive).
// Waits at most `wait_ms` for a writer; Held() says whether the lock was had
// (a folder that cannot be opened has none; on a file system without locks
// on folders it counts as had).
class FolderLock {
 public:
  FolderLock(const std::filesystem::path& folder, int wait_ms, bool exclusive = false);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool Held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace env
