// Starting another program that runs on its own (a viewer for a written
// file): never waited for, never left as a zombie, its start checked.
// Example:
//   bool OpenWithTheDesktop(const std::string& path) {
//     // Empty when it started, else why not, in the user's words.
//     return env::StartDetached({"xdg-open", path}, 1000).empty();
//   }
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace env {

// The blank-separated words of a command line ("libreoffice  --calc" gives
// "libreoffice", "--calc"); no quoting, no shell.
std::vector<std::string> CommandWords(std::string_view command_line);

// Starts argv[0] (looked up on PATH) with argv in a session of its own, its
// standard input and output on /dev/null. An empty result means it started,
// else the reason it could not. A program that gives up within grace_ms
// with a failing exit status counts as one that could not start ("o
// programa terminou sem abri-la (código N)"); one still running then, or
// ended well, is never waited for.
std::string StartDetached(std::vector<std::string> argv, int grace_ms);

}  // namespace env
