/*
 * Holds one row per live Entry, keyed by its address and removed by its destructor; the runs stamp
 * their rows and Longest compares them, all under the board's mutex.
 */
#include "replenishment/run/waits.h"

namespace replenishment {

WaitBoard::Entry::Entry(WaitBoard& board) : board_(board) {
  const std::lock_guard lock(board_.mutex_);
  board_.waits_[this] = {{}, std::chrono::steady_clock::now()};
}

WaitBoard::Entry::~Entry() {
  const std::lock_guard lock(board_.mutex_);
  board_.waits_.erase(this);
}

void WaitBoard::Entry::Reached(Phase, std::size_t) {
  const std::lock_guard lock(board_.mutex_);
  // The server's name stays: progress only restarts the clock.
  board_.waits_[this].since = std::chrono::steady_clock::now();
}

void WaitBoard::Entry::WaitsOn(const std::string& server) {
  const std::lock_guard lock(board_.mutex_);
  board_.waits_[this] = {server, std::chrono::steady_clock::now()};
}

std::string WaitBoard::Longest(std::chrono::steady_clock::time_point now) const {
  const std::lock_guard lock(mutex_);
  const Wait* longest = nullptr;
  for (const auto& [entry, wait] : waits_)
    if (!wait.server.empty() && (longest == nullptr || wait.since < longest->since))
      longest = &wait;
  // Of waits begun 3 and 8 seconds ago, the second is the one measured against the threshold.
  if (longest == nullptr || now - longest->since < std::chrono::milliseconds(kWaitNamedAfterMs))
    return {};
  return WaitingText(longest->server);
}

}  // namespace replenishment
