/*
 * Gives tests several ways to meet a server that does not answer in time. SilentServer does it
 * inside the test process with a background thread, PrivateServer starts a real Firebird through a
 * shell script and suspends its process by signal, and SlowColourStatements makes ordinary queries
 * slow. StatementRunning suits WaitFor as its condition, so that a test can act once a statement
 * is really under way.
 */
#include "hanging_servers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "db_fixtures.h"
#include "platform/db/firebird.h"

namespace testsupport {
namespace fs = std::filesystem;

SilentServer::SilentServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed address leaves the port at 0, so the kernel picks a free one and getsockname below
  // tells which.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    // A constructor that throws gets no destructor call, so the socket is closed here.
    if (listener_ >= 0) ::close(listener_);
    throw std::runtime_error("SilentServer: cannot listen");
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] {
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      // The 50 ms limit brings the loop back to stop_ even when nobody connects.
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      accepted_.push_back(fd);  // kept open, never read nor written
      ++accepted_count_;
    }
  });
}

SilentServer::~SilentServer() {
  stop_ = true;
  // Joining first means the thread no longer touches accepted_ or listener_ when they are closed.
  thread_.join();
  for (const int fd : accepted_) ::close(fd);
  ::close(listener_);
}

PrivateServer::PrivateServer(std::string_view name) : root_(DataDir() / std::string(name)) {
  // Clears an earlier run's folder, so the port and pid read below come from this start.
  fs::remove_all(root_);
  const std::string command =
      std::string("FB_USER='") + FirebirdUser() + "' FB_PASSWORD='" + FirebirdPassword() +
      "' '" REP_SCRIPTS_DIR "/firebird-server.sh' start '" + root_.string() + "' >/dev/null";
  if (std::system(command.c_str()) != 0)
    throw std::runtime_error("firebird-server.sh start failed for " + root_.string());
  std::ifstream(root_ / "port") >> port_;
  std::ifstream(root_ / "pid") >> pid_;
  if (port_ <= 0 || pid_ <= 0) throw std::runtime_error("no port or pid in " + root_.string());
}

PrivateServer::~PrivateServer() {
  // A process held by SIGSTOP cannot act on a shutdown request until it is continued.
  Thaw();
  const std::string command =
      "'" REP_SCRIPTS_DIR "/firebird-server.sh' stop '" + root_.string() + "' >/dev/null 2>&1";
  [[maybe_unused]] const int rc = std::system(command.c_str());
}

std::string PrivateServer::Connection(const fs::path& file) const {
  return "127.0.0.1/" + std::to_string(port_) + ":" + file.string();
}

void PrivateServer::Freeze() {
  ::kill(pid_, SIGSTOP);
  frozen_ = true;
}

void PrivateServer::Thaw() {
  if (!frozen_) return;
  ::kill(pid_, SIGCONT);
  frozen_ = false;
}

bool StatementRunning(const std::string& connection, std::string_view prefix) {
  db::FbDatabase base;
  base.SetDatabaseName(connection);
  base.SetUserName(FirebirdUser());
  base.SetPassword(FirebirdPassword());
  base.SetConnectTimeout(5);
  base.Open();
  db::FbTransaction tr(base, db::FbTransaction::Mode::ReadCommittedReadOnly);
  db::FbQuery q(base, tr);
  q.AddSql(
      "select mon$sql_text t from mon$statements where mon$state = 1 and "
      "mon$attachment_id <> current_connection");
  for (q.Open(); !q.Eof(); q.Next()) {
    // rfind from position 0 matches only at the very start of the text, so leading blanks would
    // defeat the prefix.
    if (q.FieldByName("t").AsString().rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// The order matters: the rows are copied before CORES is dropped, and the view can take that name
// only afterwards.
std::vector<std::string> SlowColourStatements() {
  return {
      "create table CORES_DADOS (NUMERO integer not null, COD_COR varchar(6), NOME varchar(30))",
      "insert into CORES_DADOS select NUMERO, COD_COR, NOME from CORES",
      "drop table CORES",
      "create procedure CORES_LENTAS returns (NUMERO integer, COD_COR varchar(6), "
      "NOME varchar(30)) as declare i integer = 0; begin "
      "while (i < 500000000) do i = i + 1; "
      "for select NUMERO, COD_COR, NOME from CORES_DADOS into :NUMERO, :COD_COR, :NOME do "
      "suspend; end",
      "create view CORES (NUMERO, COD_COR, NOME) as select NUMERO, COD_COR, NOME from "
      "CORES_LENTAS",
  };
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last check, so a zero limit still calls done() once.
  return done();
}

}  // namespace testsupport
