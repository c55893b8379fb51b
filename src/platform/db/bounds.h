// The bounds on a Firebird connection's waits (internal to the database
// layer): a watchdog that stops a call once its time is up, and for an
// attach, which has no handle to cancel yet, the sockets it opened, which
// are shut so that the waiting thread comes back.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/cancel_registry.h"

namespace db {

// Cancels the calls on one connection that outlast their bound: first as a
// cancel asks the server, then, when the server does not answer that either
// (a stopped process, a dead link), by closing the client side.
//
// Armed and disarmed around every call, each fetched row included, so both
// are a few atomic operations: the watcher thread reads the deadline when it
// wakes, and a lock is taken only to wake it (an arm after it found nothing
// armed) or when it fires.
class Watchdog {
 public:
  explicit Watchdog(Cancellable& target) : target_(target) {}
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // One call at a time: Arm, then Disarm, from the thread making the call.
  void Arm(int seconds);
  struct Outcome {
    bool fired = false;    // the call was cancelled for its time
    bool aborted = false;  // and the client side closed
  };
  // Ends the watch. No cancel runs after this: one under way is waited for.
  Outcome Disarm() noexcept;

 private:
  void Watch();

  Cancellable& target_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // The deadline in nanoseconds of the steady clock; its lowest bit set
  // while the server is given its grace (the next firing closes the client
  // side). kIdle: nothing armed; kFiring: the watcher is cancelling;
  // kSpent: the client side was closed, nothing more to do for this call.
  static constexpr std::int64_t kIdle = 0;
  static constexpr std::int64_t kFiring = -1;
  static constexpr std::int64_t kSpent = -2;
  std::atomic<std::int64_t> deadline_{kIdle};
  // When the watcher wakes by itself; kNever while it waits for an arm.
  static constexpr std::int64_t kNever = INT64_MAX;
  std::atomic<std::int64_t> waking_at_{kNever};
  std::atomic<bool> fired_{false};
  std::atomic<bool> aborted_{false};
  std::atomic<bool> started_{false};
  bool stop_ = false;  // under mutex_
  std::thread thread_;
};

// An attach under way to a server's port: the sockets of the process that
// exist when it begins are known, so the one it opens can be shut once its
// time is up or the work is aborted. Several attaches to one port at once
// (the run's side attachments, a store and its branches on one server) are
// told apart by a claim: an attach takes its snapshot only once the
// attaches before it to that port have been matched to their own sockets,
// so each shuts its own alone.
class PendingAttach final : public Cancellable {
 public:
  explicit PendingAttach(int port);
  ~PendingAttach();
  PendingAttach(const PendingAttach&) = delete;
  PendingAttach& operator=(const PendingAttach&) = delete;

  // Shuts (both ways) the attach's own socket to the port; the client's
  // call waiting on it then fails at once.
  void Shut() noexcept;
  // As registered for db::AbortAll; a plain cancel cannot stop an attach.
  void Cancel(bool abort) noexcept override;

 private:
  friend struct AttachClaims;
  const int port_;
  // Under the claims' lock: the sockets before it (sorted), and its own
  // once matched.
  std::vector<ino_t> before_;
  std::vector<ino_t> own_;
  bool claimed_ = false;
};

// The inodes of the process's sockets connected to the port.
std::vector<ino_t> SocketsTo(int port);
// Whether every one of those sockets is still open with nothing from its
// peer waiting on it (neither bytes nor its close): an idle connection that
// still stands, told without a word to the server.
bool SocketsIdle(const std::vector<ino_t>& sockets);

// The TCP port of a Firebird connection name ("host/port:file", "host:file"
// 3050); 0 for a local file.
int ServerPort(const std::string& name);

}  // namespace db
