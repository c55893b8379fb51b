#include "platform/db/bounds.h"

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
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

namespace {

std::int64_t Nanoseconds(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// The steady clock's time for an arm, read from its coarse form (a copy the
// kernel keeps at every tick, a fraction of a precise read's cost: an arm
// per fetched row), plus the tick, so that a bound never ends early.
std::int64_t CoarseNanoseconds() {
  static const std::int64_t tick = [] {
    timespec res{};
    if (::clock_getres(CLOCK_MONOTONIC_COARSE, &res) != 0) return std::int64_t{-1};
    return std::int64_t{res.tv_sec} * 1'000'000'000 + res.tv_nsec;
  }();
  timespec now{};
  if (tick < 0 || ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0)
    return Nanoseconds(std::chrono::steady_clock::now());
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec + tick;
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
  if (!started_.load(std::memory_order_acquire)) {
    const std::lock_guard lock(mutex_);
    if (!thread_.joinable()) thread_ = std::thread([this] { Watch(); });
    started_.store(true, std::memory_order_release);
  }
  fired_.store(false, std::memory_order_relaxed);
  aborted_.store(false, std::memory_order_relaxed);
  // Even: not in the grace; never kIdle (the clock's epoch is long past).
  const std::int64_t deadline =
      (CoarseNanoseconds() + std::int64_t{seconds} * 1'000'000'000) &
      ~std::int64_t{1};
  deadline_.store(deadline, std::memory_order_seq_cst);
  // The watcher wakes by itself before this deadline unless it waits for an
  // arm or sleeps past it (a shorter bound than the last one's).
  if (waking_at_.load(std::memory_order_seq_cst) > deadline) {
    const std::lock_guard lock(mutex_);
    changed_.notify_all();
  }
}

Watchdog::Outcome Watchdog::Disarm() noexcept {
  const std::int64_t was = deadline_.exchange(kIdle, std::memory_order_acq_rel);
  // The watcher cancels holding the lock: taking it waits for the cancel's end.
  if (was == kFiring) {
    const std::lock_guard lock(mutex_);
  }
  return {fired_.load(std::memory_order_acquire), aborted_.load(std::memory_order_acquire)};
}

void Watchdog::Watch() {
  std::unique_lock lock(mutex_);
  while (!stop_) {
    std::int64_t deadline = deadline_.load(std::memory_order_seq_cst);
    if (deadline <= kIdle) {
      // Told before the deadline is read again, so that an arm in between
      // sees it must wake the watcher.
      waking_at_.store(kNever, std::memory_order_seq_cst);
      deadline = deadline_.load(std::memory_order_seq_cst);
      if (deadline <= kIdle) {
        changed_.wait(lock);
        continue;
      }
    }
    const std::int64_t now = Nanoseconds(std::chrono::steady_clock::now());
    if (now < deadline) {
      waking_at_.store(deadline, std::memory_order_seq_cst);
      // An arm in between either saw this waking time or is seen here.
      if (deadline_.load(std::memory_order_seq_cst) != deadline) continue;
      changed_.wait_until(lock, std::chrono::steady_clock::time_point(
                                    std::chrono::nanoseconds(deadline)));
      continue;
    }
    // Due: the call is the watcher's unless it was disarmed meanwhile.
    if (!deadline_.compare_exchange_strong(deadline, kFiring, std::memory_order_acq_rel)) continue;
    const bool abort = (deadline & 1) != 0;
    fired_.store(true, std::memory_order_release);
    if (abort) aborted_.store(true, std::memory_order_release);
    target_.Cancel(abort);
    // The next step, unless Disarm took the call back during the cancel.
    std::int64_t firing = kFiring;
    const std::int64_t next =
        abort ? kSpent
              : (Nanoseconds(std::chrono::steady_clock::now()) +
                 std::chrono::duration_cast<std::chrono::nanoseconds>(kGrace).count()) |
                    1;
    deadline_.compare_exchange_strong(firing, next, std::memory_order_acq_rel);
  }
}

// The attaches under way, per port, in the order they began; at most the
// last of a port is still unmatched to its socket (the next waits for it).
struct AttachClaims {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<int, std::vector<PendingAttach*>> pending;

  static AttachClaims& Get() {
    static AttachClaims claims;
    return claims;
  }

  // Matches `attach` to the sockets to its port that are new since its
  // snapshot and no other attach's; true once it has one. The last of its
  // port (no snapshot after its own) takes any it opened later, as a retry
  // on another address. Under the lock.
  bool Claim(PendingAttach& attach) {
    const std::vector<PendingAttach*>& same = pending[attach.port_];
    if (attach.claimed_ && (same.empty() || same.back() != &attach)) return true;
    const std::map<ino_t, int> peers = PeerPorts();
    EachSocket([&](int, ino_t inode) {
      if (std::binary_search(attach.before_.begin(), attach.before_.end(), inode)) return;
      const auto it = peers.find(inode);
      if (it == peers.end() || it->second != attach.port_) return;
      for (const PendingAttach* other : same) {
        if (std::find(other->own_.begin(), other->own_.end(), inode) != other->own_.end())
          return;
      }
      attach.own_.push_back(inode);
    });
    attach.claimed_ = !attach.own_.empty();
    return attach.claimed_;
  }
};

namespace {

// How long an attach waits for the one before it to the same port to open
// its socket (a few milliseconds, unless that one is stuck before its
// connect, as on a slow name lookup); past it, it goes on unclaimed, and a
// bound may shut both. The wait comes before the attach's own bound.
constexpr std::chrono::milliseconds kClaimWait{100};

}  // namespace

PendingAttach::PendingAttach(int port) : port_(port) {
  if (port_ <= 0) return;
  AttachClaims& claims = AttachClaims::Get();
  {
    std::unique_lock lock(claims.mutex);
    std::vector<PendingAttach*>& same = claims.pending[port_];
    const auto until = std::chrono::steady_clock::now() + kClaimWait;
    try {
      while (!same.empty() && !claims.Claim(*same.back()) &&
             std::chrono::steady_clock::now() < until)
        claims.changed.wait_for(lock, std::chrono::milliseconds(1));
    } catch (...) {
      // Nothing to read the sockets from: the snapshot alone tells them.
    }
    EachSocket([this](int, ino_t inode) { before_.push_back(inode); });
    std::sort(before_.begin(), before_.end());
    same.push_back(this);
  }
  RegisterCancellable(*this);
}

PendingAttach::~PendingAttach() {
  if (port_ <= 0) return;
  UnregisterCancellable(*this);
  AttachClaims& claims = AttachClaims::Get();
  {
    const std::lock_guard lock(claims.mutex);
    std::vector<PendingAttach*>& same = claims.pending[port_];
    // The port's entry stays (a waiting attach holds it across its waits).
    same.erase(std::remove(same.begin(), same.end(), this), same.end());
  }
  claims.changed.notify_all();
}

void PendingAttach::Shut() noexcept {
  if (port_ <= 0) return;
  AttachClaims& claims = AttachClaims::Get();
  try {
    const std::lock_guard lock(claims.mutex);
    if (!claims.Claim(*this)) return;  // no socket yet: nothing waits on one
    EachSocket([&](int fd, ino_t inode) {
      if (std::find(own_.begin(), own_.end(), inode) != own_.end()) ::shutdown(fd, SHUT_RDWR);
    });
  } catch (...) {
    // Nothing to read the sockets from: the attach waits for the client's own end.
  }
}

void PendingAttach::Cancel(bool abort) noexcept {
  if (abort) Shut();
}

std::vector<ino_t> SocketsTo(int port) {
  std::vector<ino_t> found;
  if (port <= 0) return found;
  try {
    const std::map<ino_t, int> peers = PeerPorts();
    EachSocket([&](int, ino_t inode) {
      const auto it = peers.find(inode);
      if (it != peers.end() && it->second == port) found.push_back(inode);
    });
  } catch (...) {
    found.clear();
  }
  std::sort(found.begin(), found.end());
  return found;
}

bool SocketsIdle(const std::vector<ino_t>& sockets) {
  std::size_t seen = 0;
  bool quiet = true;
  EachSocket([&](int fd, ino_t inode) {
    if (!std::binary_search(sockets.begin(), sockets.end(), inode)) return;
    ++seen;
    pollfd p{fd, static_cast<short>(POLLIN | POLLRDHUP), 0};
    if (::poll(&p, 1, 0) != 0) quiet = false;
  });
  return quiet && seen == sockets.size();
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
