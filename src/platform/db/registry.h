// Who runs on whom, inside the database layer: a connection keeps the
// transactions and queries that run on it, a transaction keeps its queries,
// so that closing or destroying it reaches them; each of those keeps what it
// runs on. Both ends of every link are kept here, so neither side edits the
// other's lists.
//
//   struct Connection {
//     db::Members<Connection> queries;
//     void Close() noexcept { queries.Closing(); }
//     ~Connection() { Close(); queries.Release(); }
//   };
//   struct Query {
//     bool open = false;
//     db::Link<Connection> on{[this] { open = false; }, [this] { open = false; }};
//     void RunOn(Connection& c) { on.Join(c, c.queries); }
//   };
#pragma once

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace db {

template <class Owner>
class Members;

// Held by a transaction or a query: the owner it runs on, if any, and what
// it does when that owner closes or goes.
template <class Owner>
class Link {
 public:
  // closing: the owner closes (a connection its attachment, a transaction
  // its work), so what lives on it ends. gone: the owner is being destroyed;
  // the link is already empty when it is called. Neither may throw.
  Link(std::function<void()> closing, std::function<void()> gone)
      : closing_(std::move(closing)), gone_(std::move(gone)) {}
  ~Link() { Leave(); }
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  Owner* get() const noexcept { return owner_; }
  Owner* operator->() const noexcept { return owner_; }
  explicit operator bool() const noexcept { return owner_ != nullptr; }

  // Leaves the owner it runs on, if another, and joins this one, whose list
  // of members is members.
  void Join(Owner& owner, Members<Owner>& members) {
    if (owner_ == &owner) return;
    Leave();
    members.links_.push_back(this);
    owner_ = &owner;
    members_ = &members;
  }
  void Leave() noexcept {
    if (members_) std::erase(members_->links_, this);
    owner_ = nullptr;
    members_ = nullptr;
  }

 private:
  friend class Members<Owner>;
  Owner* owner_ = nullptr;
  Members<Owner>* members_ = nullptr;
  std::function<void()> closing_;
  std::function<void()> gone_;
};

// Held by a connection or a transaction: the links of what runs on it, in
// the order they joined.
template <class Owner>
class Members {
 public:
  Members() = default;
  ~Members() { Release(); }
  Members(const Members&) = delete;
  Members& operator=(const Members&) = delete;

  // Tells every member that the owner closes.
  void Closing() const noexcept {
    for (Link<Owner>* link : links_) link->closing_();
  }
  // Empties every link, then tells its member that the owner goes.
  void Release() noexcept {
    const std::vector<Link<Owner>*> links = std::exchange(links_, {});
    for (Link<Owner>* link : links) {
      link->owner_ = nullptr;
      link->members_ = nullptr;
      link->gone_();
    }
  }

 private:
  friend class Link<Owner>;
  std::vector<Link<Owner>*> links_;
};

}  // namespace db
