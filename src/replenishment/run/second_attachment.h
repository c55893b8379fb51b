// A second attachment to the branch's database, opened on a thread of its
// own as soon as the first is in, that reads one statement there while the
// caller reads another on the first: over a distant link the two results
// then come in side by side instead of one after the other.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/db/firebird.h"

namespace replenishment {

class SecondAttachment {
 public:
  // Starts attaching like `first` (its name and settings), which is open.
  explicit SecondAttachment(const db::FbDatabase& first);
  // Waits for the thread (an attach under way ends within the connect
  // timeout) and closes the attachment.
  ~SecondAttachment();
  SecondAttachment(const SecondAttachment&) = delete;
  SecondAttachment& operator=(const SecondAttachment&) = delete;

  // Runs the statement there, giving the open query to read on that
  // thread. Once only.
  void Read(std::string sql, std::function<void(db::Query&)> read);
  // Waits for the reading. False when the attachment could not be opened
  // (nothing was read: the caller reads on the first); a failure of the
  // statement or of the reading is thrown.
  bool Wait();

 private:
  void Work() noexcept;

  db::FbDatabase database_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool given_ = false;
  bool abandoned_ = false;
  bool done_ = false;
  bool attached_ = false;
  std::string sql_;
  std::function<void(db::Query&)> read_;
  std::exception_ptr error_;
  std::thread thread_;  // last: it starts once everything above is built
};

}  // namespace replenishment
