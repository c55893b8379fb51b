#include "platform/db/bounds.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace db {
namespace {

// Time a frozen server gets to answer the cancel before the client side is
// closed.
constexpr std::chrono::milliseconds kGrace{1000};

// Calls fn(fd, inode) for each socket open in the process.
template <class Fn>
void EachSocket(Fn fn) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return;
  const int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == own) continue;
    struct stat st {};
    if (::fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    fn(static_cast<int>(fd), st.st_ino);
  }
  ::closedir(dir);
}

int PeerPort(int fd) {
  sockaddr_storage peer{};
  socklen_t len = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return 0;
  if (peer.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(peer).sin_port);
  if (peer.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6&>(peer).sin6_port);
  return 0;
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
  EachSocket([this](int fd, ino_t inode) {
    if (std::binary_search(before_.begin(), before_.end(), inode)) return;
    if (PeerPort(fd) == port_) ::shutdown(fd, SHUT_RDWR);
  });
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
