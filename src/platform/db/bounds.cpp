#include "platform/db/bounds.h"

#include <dirent.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

namespace db {
namespace {

// Time a frozen server gets to answer the cancel before the client side is
// closed.
constexpr std::chrono::milliseconds kGrace{1000};

// Calls fn(fd, inode) for each socket open in the process. Read from the
// links of /proc/self/fd, so that no descriptor another thread uses is
// touched to find it.
template <class Fn>
void EachSocket(Fn fn) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return;
  const int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == own) continue;
    char target[64] = {};
    const ssize_t n = ::readlinkat(own, entry->d_name, target, sizeof target - 1);
    constexpr std::string_view kSocket = "socket:[";
    const std::string_view link(target, n > 0 ? static_cast<std::size_t>(n) : 0);
    if (link.substr(0, kSocket.size()) != kSocket) continue;
    const unsigned long long inode = std::strtoull(target + kSocket.size(), nullptr, 10);
    if (inode != 0) fn(static_cast<int>(fd), static_cast<ino_t>(inode));
  }
  ::closedir(dir);
}

// The remote port of each TCP socket of the process, by inode, from the
// kernel's tables.
std::map<ino_t, int> PeerPorts() {
  std::map<ino_t, int> ports;
  for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the titles
    while (std::getline(in, line)) {
      // sl local_address rem_address st tx_queue:rx_queue tr:tm->when
      // retrnsmt uid timeout inode
      std::istringstream fields(line);
      std::string sl, local, remote, state, queues, timer, retransmits, uid, timeout;
      unsigned long long inode = 0;
      if (!(fields >> sl >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode))
        continue;
      const std::size_t colon = remote.rfind(':');
      if (colon == std::string::npos || inode == 0) continue;
      ports[static_cast<ino_t>(inode)] =
          static_cast<int>(std::strtol(remote.c_str() + colon + 1, nullptr, 16));
    }
  }
  return ports;
}

}  // namespace

Watchdog::~Watchdog() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Watchdog::Arm(int seconds) {
  const std::lock_guard lock(mutex_);
  if (!thread_.joinable()) thread_ = std::thread([this] { Watch(); });
  deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  aborting_ = false;
  outcome_ = {};
  // Armed for every call, each fetched row included: the watcher is woken
  // only when it would otherwise sleep past the new deadline.
  if (!waking_at_ || *waking_at_ > *deadline_) changed_.notify_all();
}

Watchdog::Outcome Watchdog::Disarm() noexcept {
  const std::lock_guard lock(mutex_);
  deadline_.reset();
  return outcome_;
}

void Watchdog::Watch() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    if (!deadline_) {
      changed_.wait(lock);
      continue;
    }
    waking_at_ = *deadline_;
    changed_.wait_until(lock, *waking_at_);
    waking_at_.reset();
    if (stop_ || !deadline_ || std::chrono::steady_clock::now() < *deadline_) continue;
    outcome_.fired = true;
    target_.Cancel(aborting_);
    if (aborting_) {
      outcome_.aborted = true;
      deadline_.reset();
    } else {
      aborting_ = true;
      deadline_ = std::chrono::steady_clock::now() + kGrace;
    }
  }
}

PendingAttach::PendingAttach(int port) : port_(port) {
  if (port_ <= 0) return;
  EachSocket([this](int, ino_t inode) { before_.push_back(inode); });
  std::sort(before_.begin(), before_.end());
  RegisterCancellable(*this);
}

PendingAttach::~PendingAttach() { UnregisterCancellable(*this); }

void PendingAttach::Shut() noexcept {
  if (port_ <= 0) return;
  try {
    const std::map<ino_t, int> peers = PeerPorts();
    EachSocket([&](int fd, ino_t inode) {
      if (std::binary_search(before_.begin(), before_.end(), inode)) return;
      const auto it = peers.find(inode);
      if (it != peers.end() && it->second == port_) ::shutdown(fd, SHUT_RDWR);
    });
  } catch (...) {
    // Nothing to read the sockets from: the attach waits for the client's own end.
  }
}

void PendingAttach::Cancel(bool abort) noexcept {
  if (abort) Shut();
}

int ServerPort(const std::string& name) {
  const std::size_t colon = name.find(':');
  // "C:\..." or a plain path: a local file.
  if (colon == std::string::npos || colon == 1 || name.empty() || name.front() == '/') return 0;
  const std::string server = name.substr(0, colon);
  const std::size_t slash = server.find('/');
  if (slash == std::string::npos) return 3050;
  char* end = nullptr;
  const long port = std::strtol(server.c_str() + slash + 1, &end, 10);
  if (*end != '\0' || port <= 0 || port > 65535) return 3050;
  return static_cast<int>(port);
}

}  // namespace db
