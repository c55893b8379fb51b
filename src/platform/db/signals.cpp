#include "platform/db/signals.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace db {
namespace {

constexpr int kSignals[2] = {SIGINT, SIGTERM};

using Handler = void (*)(int);

// sa_handler and sa_sigaction share their storage: either names the handler.
Handler HandlerOf(const struct sigaction& action) { return action.sa_handler; }

// What the client installed, and the process's own disposition of each
// signal, followed as the process changes it. Calls on two threads may
// overlap, and the second may find the client's handler already there: it
// must put back the process's, never the client's.
struct Record {
  std::mutex mutex;
  std::vector<Handler> client;
  struct sigaction own[2] = {};
  bool known[2] = {false, false};

  bool IsClients(Handler h) const { return std::ranges::find(client, h) != client.end(); }
};

Record& Dispositions() {
  static Record record;
  return record;
}

}  // namespace

KeepSignalDispositions::KeepSignalDispositions() noexcept {
  Record& r = Dispositions();
  const std::lock_guard lock(r.mutex);
  for (int i = 0; i < 2; ++i) {
    ::sigaction(kSignals[i], nullptr, &before_[i]);
    if (!r.IsClients(HandlerOf(before_[i]))) {
      r.own[i] = before_[i];
      r.known[i] = true;
    }
  }
}

KeepSignalDispositions::~KeepSignalDispositions() {
  Record& r = Dispositions();
  const std::lock_guard lock(r.mutex);
  for (int i = 0; i < 2; ++i) {
    struct sigaction now {};
    ::sigaction(kSignals[i], nullptr, &now);
    const Handler h = HandlerOf(now);
    if (h != HandlerOf(before_[i]) && !r.IsClients(h)) r.client.push_back(h);
    if (r.IsClients(h) && r.known[i]) ::sigaction(kSignals[i], &r.own[i], nullptr);
  }
}

}  // namespace db
