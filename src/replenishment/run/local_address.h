// The override file "reposicao_ip_local.cfg" of the working folder: when it
// is there, its first line replaces the branch's address and port.
#pragma once

#include <filesystem>

#include "replenishment/rules/inputs.h"

namespace replenishment {

// Name of the override file whose first line replaces address and port.
inline constexpr const char* kLocalAddressFile = "reposicao_ip_local.cfg";

// Looks for the override file in folder. Only a regular file is read (a
// FIFO or a device of that name is refused, never opened for reading); its
// first line loses a UTF-8 byte-order mark (the line is then UTF-8, else
// Windows-1252), its line end and the blanks and tabs at both ends. A read
// error throws the file system's reason naming the file.
LocalAddress ReadLocalAddress(const std::filesystem::path& folder);

}  // namespace replenishment
