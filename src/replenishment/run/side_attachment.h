// An attachment to the branch's database beside the run's own, opened on a
// thread of its own once the first is in, that runs one piece of reading
// there while the caller reads on the first: over a distant link the
// results then come in side by side instead of one after the other.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/db/firebird.h"

namespace replenishment {

class SideAttachment {
 public:
  // Starts attaching like `first` (its name and settings), which is open.
  explicit SideAttachment(const db::FbDatabase& first);
  // Waits for the thread and closes the attachment: an attach under way ends
  // within the connect timeout, a close within the statement timeout.
  ~SideAttachment();
  SideAttachment(const SideAttachment&) = delete;
  SideAttachment& operator=(const SideAttachment&) = delete;

  // What runs there: its own transaction and queries on the attachment
  // given. Once only.
  using Job = std::function<void(db::FbDatabase&)>;
  void Give(Job job);

  enum class Result {
    Done,         // the job ran and the attachment was detached
    NotAttached,  // the server refused the attach: the job did not run
  };
  // Waits for the job and the detach. Throws what the job threw, else a
  // bound or a cancel that stopped the attach, else a bound that stopped
  // the detach.
  Result Wait();

 private:
  void Work() noexcept;

  db::FbDatabase database_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool given_ = false;
  bool abandoned_ = false;
  bool done_ = false;
  bool attached_ = false;
  Job job_;
  std::exception_ptr error_;
  std::thread thread_;  // last: it starts once everything above is built
};

}  // namespace replenishment
