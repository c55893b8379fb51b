#include "replenishment/run/side_attachment.h"

#include <system_error>
#include <utility>

#include "platform/db/cancel.h"
#include "platform/db/error.h"

namespace replenishment {

SideAttachment::SideAttachment(const db::FbDatabase& first) {
  database_.SetUpLike(first);
  try {
    thread_ = std::thread([this] { Work(); });
  } catch (const std::system_error&) {
    done_ = true;  // no thread: the caller reads on the first attachment
  }
}

SideAttachment::~SideAttachment() {
  {
    const std::lock_guard lock(mutex_);
    abandoned_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SideAttachment::Give(Job job) {
  {
    const std::lock_guard lock(mutex_);
    job_ = std::move(job);
    given_ = true;
  }
  changed_.notify_all();
}

SideAttachment::Result SideAttachment::Wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return done_; });
  if (error_) std::rethrow_exception(error_);
  return attached_ ? Result::Done : Result::NotAttached;
}

void SideAttachment::Work() noexcept {
  std::exception_ptr failed;
  bool attached = false;
  try {
    database_.Open();
    attached = true;
  } catch (const db::Error& e) {
    // A server that refuses one more attachment leaves the reading to the
    // first; one that does not answer, or a cancel, ends the run as it
    // would have ended it there.
    if (e.TimedOut() || e.GetKind() == db::Error::Kind::Cancelled || db::CancelRequested())
      failed = std::current_exception();
  } catch (...) {
  }
  std::unique_lock lock(mutex_);
  if (attached) {
    changed_.wait(lock, [this] { return given_ || abandoned_; });
    const bool run = given_ && !abandoned_;
    lock.unlock();
    if (run) {
      try {
        job_(database_);
      } catch (...) {
        failed = std::current_exception();
      }
    }
    // Detached here, beside the other attachments' closes, each within its
    // own bound; one the bound stopped is told unless the job failed first.
    try {
      database_.Detach();
    } catch (...) {
      if (!failed && run) failed = std::current_exception();
    }
    lock.lock();
  }
  attached_ = attached;
  error_ = failed;
  done_ = true;
  lock.unlock();
  changed_.notify_all();
}

}  // namespace replenishment
