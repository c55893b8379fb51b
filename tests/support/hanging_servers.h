// Servers that stop answering, for the tests of connection timeouts,
// cancellation and signals: a listener that accepts and never answers, a
// Firebird server of its own that a test may freeze (SIGSTOP), and a
// statement that runs for a long time on any server.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testsupport {

// Listens on 127.0.0.1, accepts every connection and never writes a byte:
// a server that hangs after the TCP handshake.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  int Port() const { return port_; }
  // How many connections it has accepted so far.
  std::size_t Accepted() const { return accepted_count_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> accepted_count_{0};
  std::vector<int> accepted_;
  std::thread thread_;
};

// A Firebird server of its own under DataDir()/<name>, started with the
// project's script and the account of the test run; stopped (thawed first)
// on destruction. Its databases are copies of ones made on the run's server.
class PrivateServer {
 public:
  explicit PrivateServer(std::string_view name);
  ~PrivateServer();
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

  int Port() const { return port_; }
  // "127.0.0.1/<port>:<file>"
  std::string Connection(const std::filesystem::path& file) const;
  // Stops and continues the server process (SIGSTOP / SIGCONT).
  void Freeze();
  void Thaw();

 private:
  std::filesystem::path root_;
  int port_ = 0;
  pid_t pid_ = 0;
  bool frozen_ = false;
};

// Whether a statement whose text starts with prefix is running on another
// attachment of the database at connection (read from its monitoring
// tables through a connection of its own).
bool StatementRunning(const std::string& connection, std::string_view prefix);

// Statements that replace a branch's CORES table by a view over a
// procedure that counts for about a minute before giving its rows: every
// query that joins the colours (the sales and returns queries) then runs
// that long on the server, and stops early only when cancelled.
std::vector<std::string> SlowColourStatements();

// Waits until done() or the time is up; returns done().
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit);

}  // namespace testsupport
