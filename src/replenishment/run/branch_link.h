// A branch's attachment made ahead of its run. Once a person picks a branch
// on the screen, it is attached on a thread of its own, and what the run
// asks it before the period matters (its CNPJ, its stock table's
// catalogue) is read there, so that "Processar" finds it ready instead of
// spending those round trips to another city while the person waits.
//
// Nothing of it is shown: a failure stays here until a run that waited for
// the attach throws it (the run then reports it as its own opening would).
// An attachment older than kWarmFor, or whose link has gone (the server's
// close or restart, a dropped connection, seen on its socket without a word
// to the server), is let go, and the run opens its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/firebird.h"
#include "replenishment/stock/stock.h"

namespace db {
class FbDatabase;
class Query;
}  // namespace db
namespace shell {
class BranchConnection;
}

namespace replenishment {

// The CNPJ the open branch gives itself (sql::kBranchCnpj on the query);
// empty when it gives none. Its result is closed; its transaction stays.
std::string ReadBranchCnpj(db::Query& query);

// What a warm attachment read before the run.
struct BranchReady {
  std::string cnpj;
  StockCatalogue catalogue;
  // Attachments beside it, as many as the run opens over its link, each
  // open (none when one of them could not be made or its link went).
  std::vector<std::unique_ptr<db::FbDatabase>> sides;
};

// How long a warm attachment waits for its run.
inline constexpr std::chrono::minutes kWarmFor{2};

class BranchLink {
 public:
  BranchLink();
  // Drops what is held or under way: a detach that has not ended within a
  // second, or an attach, is cut off (its socket shut, the client side
  // closed), so that no close waits on a server that does not answer.
  ~BranchLink();
  BranchLink(const BranchLink&) = delete;
  BranchLink& operator=(const BranchLink&) = delete;

  // Starts attaching, with `like`'s settings, to connection_text, in the
  // background; whatever was held or under way for another name or other
  // settings is dropped. The same again does nothing. Never waits.
  void Warm(const db::FbDatabase& like, const std::string& connection_text);
  // Lets go of what is held or under way. Never waits.
  void Drop() noexcept;

  // For a run, on its own thread. When a warm attachment to the branch
  // connection's name with its settings is held or under way, waits for it
  // and gives it to the connection (closed, and left so otherwise), with
  // what it read in IBTransaction1; IBTransaction2 is left for the run's
  // statements to begin, so they read the branch as of now. An attach or a
  // read that fails while the run waits is thrown as Open throws it; a
  // cancel (db::CancelAll) ends the wait with db::kCancelled. Otherwise (none
  // held, one that failed earlier, too old, its link gone): nullopt, and the
  // run opens its own.
  std::optional<BranchReady> Take(shell::BranchConnection& branch);
  // A run's end once its grid is read: the connection's transactions (its
  // results closed) and attachment are taken over, and committed and
  // detached here in the background, under a short bound of their own; the
  // connection is left closed. The work was read-only: a commit that fails
  // loses nothing.
  void Release(shell::BranchConnection& branch);
  // More of a run's end, in the background after the above: `end` runs on
  // the link's thread (it may wait on a server within its bounds); `cut`,
  // from another thread, makes it return at once when the screen goes and
  // it has not ended within a second.
  void EndLater(std::function<void()> end, std::function<void()> cut);

  // Whether an attachment is ready for the name (for tests and the
  // benchmark, which wait as a person would).
  bool ReadyFor(const std::string& connection_text) const;

 private:
  struct Attempt;
  void Work() noexcept;
  // Under mutex_: the current attempt goes to be closed by the worker.
  void Retire();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::shared_ptr<Attempt> current_;               // wanted: being made, or ready
  std::vector<std::shared_ptr<Attempt>> retired_;  // not wanted any more: to close
  struct Later {
    std::function<void()> end, cut;
  };
  std::vector<Later> later_;  // the front one runs while busy_
  bool busy_ = false;  // the worker makes or closes one
  bool stop_ = false;
  std::thread worker_;
};

}  // namespace replenishment
