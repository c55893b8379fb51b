/*
 * Stops database work in two ways: a process-wide flag makes ThrowIfCancelled refuse new work, and
 * a walk over the linked list of registered connections interrupts what is running. The flag is
 * atomic and read without a lock, while the list changes only under registry_mutex. ClearCancel
 * lowers the flag and leaves the list alone.
 */
#include "platform/db/cancel.h"

#include <atomic>
#include <mutex>
#include <stdexcept>

#include "platform/db/cancel_registry.h"
#include "platform/db/error.h"

namespace db {
namespace {

std::atomic<bool> requested{false};

// Constant-initialised (a mutex and a pointer): usable before any other
// static object is built and after all are gone.
std::mutex registry_mutex;
Cancellable* registry_head = nullptr;

void CancelEach(bool abort) noexcept {
  // Raised before the walk, so a caller whose statement was just stopped already finds the flag
  // set.
  requested = true;
  CancelRegistered(abort);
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
  const std::lock_guard lock(registry_mutex);
  if (connection.registered_) return;
  connection.previous_ = nullptr;
  connection.next_ = registry_head;
  if (registry_head != nullptr) registry_head->previous_ = &connection;
  registry_head = &connection;
  connection.registered_ = true;
}

void UnregisterCancellable(Cancellable& connection) noexcept {
  const std::lock_guard lock(registry_mutex);
  if (!connection.registered_) return;
  if (connection.previous_ != nullptr) connection.previous_->next_ = connection.next_;
  if (connection.next_ != nullptr) connection.next_->previous_ = connection.previous_;
  if (registry_head == &connection) registry_head = connection.next_;
  connection.previous_ = connection.next_ = nullptr;
  connection.registered_ = false;
}

void CancelRegistered(bool abort) noexcept {
  // Held through every Cancel call: a Cancel that registered or unregistered a connection would
  // deadlock, as std::mutex is not recursive.
  const std::lock_guard lock(registry_mutex);
  for (Cancellable* c = registry_head; c != nullptr; c = c->next_) c->Cancel(abort);
}

}  // namespace db
