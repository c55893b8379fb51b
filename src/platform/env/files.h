// Files written whole or not at all, and small text files read whole.
// Readers of our output files (the host importing the hand-off files, a
// spreadsheet program, the next showing of the screen) must never see a
// half-written file, and a failed write must leave an earlier file of the
// same name as it was.
#pragma once

#include <cstddef>
#include <filesystem>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace env {

// Writes bytes to a new file in the same folder as path, flushes it to disk
// and renames it over path. On any failure the new file is removed and the
// file system's error is thrown: "Não foi possível gravar o arquivo "<path>":
// <reason>". The file keeps the mode of the regular file it replaces; a new
// one gets the mode a plain create gives (0666 less the umask).
void WriteFileWhole(const std::filesystem::path& path, std::string_view bytes);

// The same for writers that create the file themselves from a name (libraries
// that write their own files): write receives the temporary path, in the same
// folder as path, and must leave the complete content there; an exception
// from it ends the write as above, with its own text.
void ReplaceFileWhole(const std::filesystem::path& path,
                      const std::function<void(const std::filesystem::path& temporary)>& write);

// The same for files that must never replace another one: the content is
// written once to a temporary file in the folder of name(1), then given the
// first of name(1), name(2), ... that does not exist at that moment (the
// check and the rename are one step, so a file created meanwhile is never
// replaced either). Returns the name used. Failures as above.
std::filesystem::path WriteNewFileWhole(
    const std::function<std::filesystem::path(int attempt)>& name,
    const std::function<void(const std::filesystem::path& temporary)>& write);
// A folder written whole: a new empty folder hidden beside the ones it will
// stand for (".<name>.XXXXXX" in parent), filled by its owner and put in
// place with PlaceFolder; removed with what it then holds when destroyed.
// A folder that cannot be made: "Não foi possível criar uma pasta em
// "<parent>": <reason>."
class StagingFolder {
 public:
  StagingFolder(const std::filesystem::path& parent, const std::string& name);
  ~StagingFolder();
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Removes the staging folders in parent that a process killed while it
// wrote left behind: those named ".<name>.XXXXXX" (StagingFolder's pattern)
// for a name that owns(name) accepts, and not touched for older_than (a
// writer still at work keeps its own). Reports nothing: what cannot be
// removed stays.
void RemoveStaleStagingFolders(const std::filesystem::path& parent,
                               const std::function<bool(std::string_view name)>& owns,
                               std::chrono::seconds older_than);

// Puts the folder `ready` in place of `target`: at once when there is none,
// else exchanged with the old one in one step, the old one left at `ready`
// for its owner to remove. A reader sees the old folder whole or the new one
// whole, never a mix. Fails with "Não foi possível gravar a pasta
// "<target>": <reason>."
void PlaceFolder(const std::filesystem::path& ready, const std::filesystem::path& target);

// Thrown by ReadRegularFile when the name is a folder, a FIFO, a device or
// a socket: "Não foi possível ler o arquivo "<path>": não é um arquivo comum."
struct NotRegularFile : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads a whole regular file that a user keeps (the settings file, the
// address override). The name is opened without blocking and checked once
// open, so that a FIFO or a device put in its place can neither hang the
// caller nor be taken for text. Nothing of that name: nullopt. Not a regular
// file: NotRegularFile. A read error, or more than max_bytes: "Não foi
// possível ler o arquivo "<path>": <reason>".
std::optional<std::string> ReadRegularFile(const std::filesystem::path& path,
                                           std::size_t max_bytes);

// The same reading for callers that report instead of throwing (the host's
// import): what was found, and the reason in Portuguese when not read.
struct RegularFileRead {
  enum class State { Missing, NotRegular, TooLarge, Failed, Read } state = State::Missing;
  std::string bytes;   // when Read
  std::string reason;  // when NotRegular, TooLarge or Failed
};
RegularFileRead TryReadRegularFile(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace env
