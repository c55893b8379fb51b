// Whom several runs at once wait on (the branches of a distribution): each
// run tells a progress of its own, and the window names the wait that has
// lasted longest.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

#include "replenishment/run/computation.h"

namespace replenishment {

class WaitBoard {
 public:
  // The progress of one run, on the board while it lives. Told from the
  // run's thread; the board is read from any other.
  class Entry final : public ProcessProgress {
   public:
    explicit Entry(WaitBoard& board);
    ~Entry();
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    void Reached(Phase phase, std::size_t rows) override;
    void WaitsOn(const std::string& server) override;

   private:
    WaitBoard& board_;
  };

  // WaitingText of the run that has told nothing the longest while it waits
  // on a server, once that has lasted kWaitNamedAfterMs; empty otherwise.
  std::string Longest(std::chrono::steady_clock::time_point now) const;

 private:
  struct Wait {
    std::string server;
    std::chrono::steady_clock::time_point since;
  };
  mutable std::mutex mutex_;
  std::map<const Entry*, Wait> waits_;
};

}  // namespace replenishment
