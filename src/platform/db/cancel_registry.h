// What the connection layers register with the process-wide cancel of
// cancel.h (internal to the database layer).
#pragma once

namespace db {

// A connection that can be told to stop from another thread.
class Cancellable {
 public:
  // abort: close the client side at once instead of asking the server.
  virtual void Cancel(bool abort) noexcept = 0;

 protected:
  ~Cancellable() = default;
};

// Registered while the connection is open. Unregister waits for a cancel
// that is running on it, so the connection may be closed right after.
void RegisterCancellable(Cancellable& connection);
void UnregisterCancellable(Cancellable& connection) noexcept;

// Throws db::Error (Cancelled, kCancelled) once a cancel is requested.
void ThrowIfCancelled();

}  // namespace db
