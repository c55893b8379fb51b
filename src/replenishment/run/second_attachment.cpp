/*
 * Reads one statement on a worker thread over a connection of its own. The constructor starts
 * Work, Read hands it the SQL and the callback, and Wait blocks until done_ is set, so Read must
 * come before Wait: an attached worker sleeps until it is given a statement or abandoned.
 */
#include "replenishment/run/second_attachment.h"

#include <system_error>

namespace replenishment {

SecondAttachment::SecondAttachment(const db::FbDatabase& first) {
  database_.SetUpLike(first);
  try {
    thread_ = std::thread([this] { Work(); });
  } catch (const std::system_error&) {
    done_ = true;  // no thread: the caller reads on the first attachment
  }
}

SecondAttachment::~SecondAttachment() {
  {
    const std::lock_guard lock(mutex_);
    abandoned_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SecondAttachment::Read(std::string sql, std::function<void(db::Query&)> read) {
  const std::lock_guard lock(mutex_);
  sql_ = std::move(sql);
  read_ = std::move(read);
  given_ = true;
  changed_.notify_all();
}

bool SecondAttachment::Wait() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return done_; });
  if (error_) std::rethrow_exception(error_);
  return attached_;
}

void SecondAttachment::Work() noexcept {
  try {
    database_.Open();
  } catch (...) {
    // Not fatal: the statement is then read on the first attachment, which
    // tells the user what the server says.
    const std::lock_guard lock(mutex_);
    done_ = true;
    changed_.notify_all();
    return;
  }
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return given_ || abandoned_; });
  attached_ = true;
  if (given_ && !abandoned_) {
    // The lock is let go while the statement runs, so that the destructor can set abandoned_
    // meanwhile; sql_ and read_ are then used unlocked, which holds because Read comes once.
    lock.unlock();
    std::exception_ptr failed;
    try {
      db::FbTransaction transaction(database_);
      db::FbQuery query(database_, transaction);
      query.AddSql(sql_);
      query.Open();
      read_(query);
      query.Close();
      transaction.Commit();
    } catch (...) {
      failed = std::current_exception();
    }
    lock.lock();
    error_ = failed;
  }
  // Told before Close, so Wait does not last through the detach; the destructor's join does.
  done_ = true;
  changed_.notify_all();
  lock.unlock();
  database_.Close();
}

}  // namespace replenishment
