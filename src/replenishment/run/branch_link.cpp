#include "replenishment/run/branch_link.h"

#include <sys/types.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <thread>
#include <system_error>
#include <vector>

#include "data_module/UDatabase.h"
#include "platform/db/bounds.h"
#include "platform/db/cancel.h"
#include "platform/db/error.h"
#include "platform/db/firebird.h"
#include "replenishment/run/computation.h"
#include "replenishment/sql/statements.h"

namespace replenishment {
namespace {

using Clock = std::chrono::steady_clock;

// How often a run waiting for the attach looks for a cancel.
constexpr std::chrono::milliseconds kCancelLook{20};
// What the ends of the attachments let go get when the screen goes, before
// they are cut off.
constexpr std::chrono::seconds kCloseGrace{1};
// The bound of a detach of an attachment let go, in seconds.
constexpr int kDetachBound = 1;

}  // namespace

std::string ReadBranchCnpj(db::Query& query) {
  query.ClearSql();
  query.AddSql(sql::kBranchCnpj);
  query.SetParams({});
  query.Open();
  std::string cnpj = query.Eof() ? std::string() : query.FieldByName("cnpj").AsString();
  query.Close();
  return cnpj;
}

struct BranchLink::Attempt {
  // Ending: a run's attachment given back for its end.
  enum class State { Waiting, Attaching, Ready, OpenFailed, ReadFailed, Taken, Ending };

  db::FbDatabase db;
  // The run's (IBTransaction2), left for the run's statements to begin, so
  // that they read the branch as of "Processar", not as of the pick; and the
  // data module's other (IBTransaction1), which reads what does not change
  // with the period (the CNPJ, the catalogue) and is committed at the run's
  // end.
  db::FbTransaction run{db};
  db::FbTransaction other{db};
  State state = State::Waiting;  // under the link's lock
  // Written by the worker before it tells the state, read after.
  std::exception_ptr error;  // of the attach
  BranchReady ready;
  Clock::time_point made_at{};
  int port = 0;
  std::vector<ino_t> sockets;  // the attachment's own, once ready
  // The attachments beside it, made once it is in; under sides_mutex while
  // they are made, so that an abort reaches them.
  std::mutex sides_mutex;
  bool sides_aborted = false;
  std::vector<std::unique_ptr<db::FbDatabase>> sides;
  std::vector<ino_t> side_sockets;

  // From any thread.
  void Abort() noexcept {
    db.Abort();
    const std::lock_guard lock(sides_mutex);
    sides_aborted = true;
    for (auto& side : sides) side->Abort();
  }

  // The run's attachments beside the first, made side by side as its own
  // SideAttachment would make them; all or none.
  void MakeSides() noexcept {
    const std::size_t count = SideAttachmentsFor(db);
    if (count == 0) return;
    const std::vector<ino_t> before = db::SocketsTo(port);
    {
      const std::lock_guard lock(sides_mutex);
      if (sides_aborted) return;
      for (std::size_t i = 0; i < count; ++i) {
        sides.push_back(std::make_unique<db::FbDatabase>());
        sides.back()->SetUpLike(db);
      }
    }
    std::vector<char> opened(count, 0);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < count; ++i) {
      try {
        threads.emplace_back([this, i, &opened] {
          try {
            sides[i]->Open();
            opened[i] = 1;
          } catch (...) {
          }
        });
      } catch (const std::system_error&) {
        break;
      }
    }
    for (std::thread& t : threads) t.join();
    const bool all = threads.size() == count &&
                     std::all_of(opened.begin(), opened.end(), [](char o) { return o != 0; });
    const std::vector<ino_t> after = db::SocketsTo(port);
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::back_inserter(side_sockets));
    if (!all) DropSides();
  }
  // Closes them (at once when aborted).
  void DropSides() noexcept {
    std::vector<std::unique_ptr<db::FbDatabase>> gone;
    {
      const std::lock_guard lock(sides_mutex);
      gone.swap(sides);
    }
    for (auto& side : gone) side->Close();
  }

  bool Ended() const { return state != State::Waiting && state != State::Attaching; }

  // On the worker, outside the lock: the state it ends in.
  State Make() noexcept {
    port = db::ServerPort(db.DatabaseName());
    const std::vector<ino_t> before = db::SocketsTo(port);
    try {
      db.Open();
    } catch (...) {
      error = std::current_exception();
      return State::OpenFailed;
    }
    // The sockets to the server opened meanwhile: this attachment's, or
    // also another's opened at the same moment, which then reads as busy
    // or gone and costs this one its use, never a stale link taken for a
    // good one.
    const std::vector<ino_t> after = db::SocketsTo(port);
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::back_inserter(sockets));
    try {
      db::FbQuery cnpj(db, other);
      ready.cnpj = ReadBranchCnpj(cnpj);
      db::FbQuery catalogue(db, other);
      ready.catalogue = ReadStockCatalogue(catalogue);
    } catch (...) {
      // The run reads them itself, and tells what fails where it always has.
      return State::ReadFailed;
    }
    MakeSides();
    made_at = Clock::now();
    return State::Ready;
  }

  // Whether the attachment may still serve a run: young, and for a server,
  // its link standing and quiet.
  bool Fresh() const {
    if (Clock::now() - made_at > kWarmFor) return false;
    if (port <= 0) return true;  // a local file: no link to lose
    return !sockets.empty() && db::SocketsIdle(sockets);
  }
  // Whether the attachments beside it may serve too; else the run makes
  // its own.
  bool SidesFresh() const {
    return port <= 0 || (!side_sockets.empty() && db::SocketsIdle(side_sockets));
  }
};

BranchLink::BranchLink() = default;

BranchLink::~BranchLink() {
  std::unique_lock lock(mutex_);
  Retire();
  stop_ = true;
  changed_.notify_all();
  if (!worker_.joinable()) return;
  // A server that answers sees its attachment detached; one that does not
  // is not waited on.
  if (!changed_.wait_for(lock, kCloseGrace,
                         [this] { return retired_.empty() && later_.empty() && !busy_; })) {
    for (const auto& gone : retired_) gone->Abort();
    for (const Later& l : later_) l.cut();
  }
  lock.unlock();
  worker_.join();
}

void BranchLink::Retire() {
  if (!current_) return;
  std::shared_ptr<Attempt> gone = std::move(current_);
  if (!gone->Ended()) gone->Abort();
  if (gone->state != Attempt::State::Taken) retired_.push_back(std::move(gone));
  changed_.notify_all();
}

void BranchLink::Warm(const db::FbDatabase& like, const std::string& connection_text) {
  const std::lock_guard lock(mutex_);
  if (stop_) return;
  auto attempt = std::make_shared<Attempt>();
  attempt->db.SetUpLike(like);
  attempt->db.SetDatabaseName(connection_text);
  if (current_ && current_->db.SetUpAs(attempt->db)) return;
  Retire();
  if (!worker_.joinable()) {
    try {
      worker_ = std::thread([this] { Work(); });
    } catch (const std::system_error&) {
      return;  // no thread to be had: the run opens its own
    }
  }
  current_ = std::move(attempt);
  changed_.notify_all();
}

void BranchLink::Drop() noexcept {
  const std::lock_guard lock(mutex_);
  Retire();
}

bool BranchLink::ReadyFor(const std::string& connection_text) const {
  const std::lock_guard lock(mutex_);
  return current_ && current_->state == Attempt::State::Ready &&
         current_->db.DatabaseName() == connection_text;
}

std::optional<BranchReady> BranchLink::Take(shell::BranchConnection& branch) {
  db::FbDatabase& into = branch.IBDatabase1;
  std::unique_lock lock(mutex_);
  const std::shared_ptr<Attempt> attempt = current_;
  if (!attempt) return std::nullopt;
  if (!attempt->db.SetUpAs(into)) {
    Retire();
    return std::nullopt;
  }
  const bool waited = !attempt->Ended();
  while (!attempt->Ended() && current_ == attempt) {
    if (db::CancelRequested()) {
      Retire();
      throw db::Error(db::Error::Kind::Cancelled, db::kCancelled);
    }
    changed_.wait_for(lock, kCancelLook);
  }
  if (current_ != attempt) return std::nullopt;  // dropped meanwhile
  if (attempt->state == Attempt::State::OpenFailed && waited) {
    const std::exception_ptr error = attempt->error;
    Retire();
    std::rethrow_exception(error);
  }
  if (attempt->state != Attempt::State::Ready || !attempt->Fresh()) {
    Retire();
    return std::nullopt;
  }
  branch.IBTransaction2.Adopt(attempt->run);
  branch.IBTransaction1.Adopt(attempt->other);
  into.Adopt(attempt->db);
  attempt->state = Attempt::State::Taken;
  current_.reset();
  lock.unlock();
  if (!attempt->sides.empty() && !attempt->SidesFresh()) {
    for (auto& side : attempt->sides) side->Abort();
    attempt->DropSides();
  }
  attempt->ready.sides = std::move(attempt->sides);
  return std::move(attempt->ready);
}

void BranchLink::Release(shell::BranchConnection& branch) {
  auto ending = std::make_shared<Attempt>();
  ending->db.SetUpLike(branch.IBDatabase1);
  if (!branch.IBDatabase1.Connected()) return;
  ending->run.Adopt(branch.IBTransaction2);
  ending->other.Adopt(branch.IBTransaction1);
  ending->db.Adopt(branch.IBDatabase1);
  ending->state = Attempt::State::Ending;
  const std::lock_guard lock(mutex_);
  retired_.push_back(std::move(ending));
  changed_.notify_all();
}

void BranchLink::EndLater(std::function<void()> end, std::function<void()> cut) {
  const std::lock_guard lock(mutex_);
  later_.push_back({std::move(end), std::move(cut)});
  changed_.notify_all();
}

void BranchLink::Work() noexcept {
  std::unique_lock lock(mutex_);
  for (;;) {
    // The wanted one first: a person waits for it, not for the others' ends.
    if (current_ && current_->state == Attempt::State::Waiting && !stop_) {
      const std::shared_ptr<Attempt> attempt = current_;
      attempt->state = Attempt::State::Attaching;
      busy_ = true;
      lock.unlock();
      const Attempt::State made = attempt->Make();
      lock.lock();
      busy_ = false;
      attempt->state = made;
      changed_.notify_all();
      continue;
    }
    if (!retired_.empty()) {
      const std::shared_ptr<Attempt> gone = retired_.front();
      busy_ = true;
      lock.unlock();
      // Its own short bound: a server that does not answer a detach is
      // left at once (its attachment ends when it sees the link go).
      gone->db.SetStatementTimeout(kDetachBound);
      for (auto& side : gone->sides) side->SetStatementTimeout(kDetachBound);
      gone->DropSides();
      if (gone->state == Attempt::State::Ending) {
        // A run's read-only work: nothing of it is lost when a commit fails.
        for (db::FbTransaction* t : {&gone->run, &gone->other}) {
          try {
            if (t->InTransaction()) t->Commit();
          } catch (const std::exception&) {
            t->Rollback();
          }
        }
      }
      gone->db.Close();
      lock.lock();
      busy_ = false;
      retired_.erase(retired_.begin());
      changed_.notify_all();
      continue;
    }
    if (!later_.empty()) {
      const std::function<void()> end = later_.front().end;
      busy_ = true;
      lock.unlock();
      try {
        end();
      } catch (...) {
        // A run's read-only end: nothing of it is lost.
      }
      lock.lock();
      busy_ = false;
      later_.erase(later_.begin());
      changed_.notify_all();
      continue;
    }
    if (stop_) return;
    changed_.wait(lock);
  }
}

}  // namespace replenishment
