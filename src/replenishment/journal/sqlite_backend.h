// The journal in an SQLite file.
#pragma once

#include <filesystem>
#include <memory>

#include "replenishment/journal/backend.h"

namespace journal {

// Opens the file, making it when create is set; a file that is not an SQLite
// database, or a damaged one, is told at its first statement.
std::unique_ptr<Backend> OpenSqlite(const std::filesystem::path& file, bool create,
                                    int lock_wait_seconds);

}  // namespace journal
