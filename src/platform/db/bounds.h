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
class Watchdog {
 public:
  explicit Watchdog(Cancellable& target) : target_(target) {}
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // Armed for every call, each fetched row included, so neither this nor
  // Disarm takes a lock on the way of a row: the watcher is woken only when
  // it would otherwise sleep past the new deadline.
  void Arm(int seconds);
  struct Outcome {
    bool fired = false;    // the call was cancelled for its time
    bool aborted = false;  // and the client side closed
  };
  // Ends the watch. No cancel runs after this: one under way is waited for.
  Outcome Disarm() noexcept;

 private:
  void Watch();

  static constexpr std::int64_t kNone = 0;
  static constexpr std::int64_t kNever = INT64_MAX;

  Cancellable& target_;
  std::once_flag started_;
  std::mutex mutex_;  // held by the watcher but while it waits
  std::condition_variable changed_;
  // Sequentially consistent: an Arm either sees the watcher's waking time
  // or the watcher sees its deadline, and a Disarm either sees a cancel
  // under way or the watcher sees the disarm. Times are steady_clock
  // nanoseconds.
  std::atomic<std::int64_t> deadline_{kNone};  // kNone: no call watched
  std::atomic<std::int64_t> waking_at_{kNever};  // kNever: waits for an arm
  std::atomic<bool> cancelling_{false};
  std::atomic<bool> aborting_{false};
  std::atomic<bool> fired_{false};
  std::atomic<bool> aborted_{false};
  bool stop_ = false;
  std::thread thread_;
};

// An attach under way to a server's port: the sockets of the process that
// exist when it begins are known, so those it opens can be shut once its
// time is up or the work is aborted. An attach overlapping another one to
// the same port cannot tell its socket from the other's: both are shut.
class PendingAttach final : public Cancellable {
 public:
  explicit PendingAttach(int port);
  ~PendingAttach();
  PendingAttach(const PendingAttach&) = delete;
  PendingAttach& operator=(const PendingAttach&) = delete;

  // Shuts (both ways) the sockets to the port opened since construction; the
  // client's call waiting on one then fails at once.
  void Shut() noexcept;
  // As registered for db::AbortAll; a plain cancel cannot stop an attach.
  void Cancel(bool abort) noexcept override;

 private:
  const int port_;
  std::vector<ino_t> before_;  // sorted
};

// The TCP port of a Firebird connection name ("host/port:file", "host:file"
// 3050); 0 for a local file.
int ServerPort(const std::string& name);

}  // namespace db
