// The Firebird server a benchmark runs against: the one of REP_FB_ROOT when
// that is set (as under ctest), else a private one started with
// scripts/firebird-server.sh and stopped again when this goes away.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace bench {

class PrivateServer {
 public:
  PrivateServer(const std::string& scripts_dir, const std::string& name) : scripts_(scripts_dir) {
    if (const char* r = std::getenv("REP_FB_ROOT"); r != nullptr && *r != '\0') return;
    root_ = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    if (Script("start") != 0) throw std::runtime_error("servidor não subiu");
    ::setenv("REP_FB_ROOT", root_.c_str(), 1);
    ::setenv("REP_TEST_DATA", (root_ / "data").c_str(), 1);
  }
  ~PrivateServer() {
    if (root_.empty()) return;
    Script("stop");
    std::filesystem::remove_all(root_);
  }
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

 private:
  int Script(const char* action) const {
    const std::string command =
        "'" + scripts_ + "/firebird-server.sh' " + action + " '" + root_.string() + "' >/dev/null";
    return std::system(command.c_str());
  }

  std::string scripts_;
  std::filesystem::path root_;
};

}  // namespace bench
