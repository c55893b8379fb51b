// An attachment to the branch's database beside the run's own, opened on a
// thread of its own once the first is in, that runs one piece of reading
// there while the caller reads on the first: over a distant link the
// results then come in side by side instead of one after the other.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/db/firebird.h"

namespace replenishment {

class SideAttachment {
 public:
  // Starts attaching like `first` (its name and settings), which is open;
  // the attach is bounded by the statement timeout.
  explicit SideAttachment(const db::FbDatabase& first);
  // The same with one made ahead (branch_link.h), taken in place of the
  // attach when it is open.
  SideAttachment(const db::FbDatabase& first, std::unique_ptr<db::FbDatabase> made);
  // Waits for the thread, which closes the attachment: an attach under way
  // or a close ends within the statement timeout.
  ~SideAttachment();
  SideAttachment(const SideAttachment&) = delete;
  SideAttachment& operator=(const SideAttachment&) = delete;

  // What runs there: queries on the attachment and the transaction given,
  // which is committed once the job has returned. Once only.
  using Job = std::function<void(db::FbDatabase&, db::FbTransaction&)>;
  void Give(Job job);

  enum class Result {
    Done,         // the job ran; the commit and the detach go on
    NotAttached,  // the server refused the attach: the job did not run
  };
  // Waits for the job. Throws what the job threw, or a bound or a cancel
  // that stopped the attach.
  Result Wait();
  // No job will come: the attachment closes as soon as it is in.
  void Release();
  // Waits for the commit and the detach (releasing an attachment given no
  // job), which run while the caller builds
  // on what the job read; throws a failure of either.
  void Finish();
  // From any thread: ends what the attachment waits on at once (an attach
  // cut off, the client side closed), for a close that may not wait.
  void Abort() noexcept;

 private:
  void Work() noexcept;

  db::FbDatabase database_;
  std::unique_ptr<db::FbDatabase> made_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool given_ = false;
  bool abandoned_ = false;
  bool done_ = false;
  bool closed_ = false;
  bool attached_ = false;
  Job job_;
  std::exception_ptr error_;
  std::exception_ptr close_error_;
  std::thread thread_;  // last: it starts once everything above is built
};

}  // namespace replenishment
