#include "replenishment/run/side_attachment.h"

#include <system_error>
#include <utility>

#include "platform/db/cancel.h"
#include "platform/db/error.h"

namespace replenishment {

SideAttachment::SideAttachment(const db::FbDatabase& first)
    : SideAttachment(first, nullptr) {}

SideAttachment::SideAttachment(const db::FbDatabase& first, std::unique_ptr<db::FbDatabase> made)
    : made_(std::move(made)) {
  database_.SetUpLike(first);
  // Part of the run's reading: a server that stops answering its attach
  // ends the run as it would on a statement of the first.
  database_.SetAttachedInReading(true);
  try {
    thread_ = std::thread([this] { Work(); });
  } catch (const std::system_error&) {
    done_ = closed_ = true;  // no thread: the caller reads on the first attachment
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

void SideAttachment::Release() {
  {
    const std::lock_guard lock(mutex_);
    if (!given_) abandoned_ = true;
  }
  changed_.notify_all();
}

void SideAttachment::Finish() {
  Release();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return closed_; });
  if (close_error_) std::rethrow_exception(std::exchange(close_error_, nullptr));
}

void SideAttachment::Abort() noexcept { database_.Abort(); }

void SideAttachment::Work() noexcept {
  std::exception_ptr failed;
  bool attached = false;
  try {
    if (made_ && made_->Connected() && made_->SetUpAs(database_)) {
      database_.Adopt(*made_);
    } else {
      database_.Open();
    }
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
  bool ran = false;
  if (attached) {
    changed_.wait(lock, [this] { return given_ || abandoned_; });
    ran = given_ && !abandoned_;
    lock.unlock();
    db::FbTransaction transaction(database_);
    if (ran) {
      try {
        job_(database_, transaction);
        // A result whose closing the bound stopped is told now: the run
        // must not go on to ask the server more on the other attachments.
        database_.ThrowUntold();
      } catch (...) {
        failed = std::current_exception();
      }
    }
    lock.lock();
    attached_ = true;
    error_ = failed;
    done_ = true;
    lock.unlock();
    changed_.notify_all();
    // Committed and detached beside the other attachments' closes and the
    // caller's work, each within its own bound. A cancelled run keeps
    // nothing of the reading: the attachment is cut off at once, as a
    // server that no longer answers would hold its end until the bound.
    if (db::CancelRequested()) database_.Abort();
    std::exception_ptr close_failed;
    try {
      if (ran && !failed && transaction.InTransaction()) transaction.Commit();
    } catch (...) {
      close_failed = std::current_exception();
    }
    transaction.Rollback();
    try {
      database_.Detach();
    } catch (...) {
      if (!close_failed) close_failed = std::current_exception();
    }
    lock.lock();
    // After a failure of the job only that failure is told.
    if (ran && !failed) close_error_ = close_failed;
    closed_ = true;
  } else {
    error_ = failed;
    done_ = closed_ = true;
  }
  lock.unlock();
  changed_.notify_all();
}

}  // namespace replenishment
