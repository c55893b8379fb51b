#include "platform/db/cancel.h"

#include <algorithm>
#include <atomic>
#include <memory>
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
  // Never destroyed: a connection owned by an object of static duration (the
  // library's data module when the screen was never shown) unregisters while
  // the process exits, after a registry of static duration would be gone.
  static Registry* const registry = std::make_unique<Registry>().release();
  return *registry;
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
