// Files written whole or not at all. Readers of our output files (the host
// importing the hand-off files, a spreadsheet program, the next showing of
// the screen) must never see a half-written file, and a failed write must
// leave an earlier file of the same name as it was.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace env {

// Writes bytes to a new file in the same folder as path, flushes it to disk
// and renames it over path. On any failure the new file is removed and the
// file system's error is thrown: "Não foi possível gravar o arquivo "<path>":
// <reason>".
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

}  // namespace env
