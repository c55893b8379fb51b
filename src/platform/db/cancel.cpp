#include "platform/db/cancel.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "platform/db/cancel_registry.h"
#include "platform/db/error.h"

namespace db {
namespace {

std::atomic<bool> requested{false};

struct Registry {
  std::mutex mutex;
  std::vector<Cancellable*> open;
};
Registry& Open() {
  static Registry registry;
  return registry;
}

void CancelEach(bool abort) noexcept {
  requested = true;
  Registry& r = Open();
  const std::lock_guard lock(r.mutex);
  for (Cancellable* c : r.open) c->Cancel(abort);
}

}  // namespace

void CancelAll() noexcept { CancelEach(false); }
void AbortAll() noexcept { CancelEach(true); }
bool CancelRequested() noexcept { return requested; }
void ClearCancel() noexcept { requested = false; }

void ThrowIfCancelled() {
  if (requested) throw Error(Error::Kind::Cancelled, kCancelled);
}

void RegisterCancellable(Cancellable& connection) {
  Registry& r = Open();
  const std::lock_guard lock(r.mutex);
  r.open.push_back(&connection);
}

void UnregisterCancellable(Cancellable& connection) noexcept {
  Registry& r = Open();
  const std::lock_guard lock(r.mutex);
  std::erase(r.open, &connection);
}

}  // namespace db
