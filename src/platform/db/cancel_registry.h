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

 private:
  // The registry is a list through its members: it owns nothing, so it
  // needs neither construction nor destruction and serves connections of
  // static duration at any moment, and a library holding it leaves nothing
  // behind when it is unloaded.
  friend void RegisterCancellable(Cancellable& connection);
  friend void UnregisterCancellable(Cancellable& connection) noexcept;
  friend void CancelRegistered(bool abort) noexcept;
  Cancellable* previous_ = nullptr;
  Cancellable* next_ = nullptr;
  bool registered_ = false;
};

// Registered while the connection is open. Unregister waits for a cancel
// that is running on it, so the connection may be closed right after.
void RegisterCancellable(Cancellable& connection);
void UnregisterCancellable(Cancellable& connection) noexcept;
// Cancel(abort) on every registered connection.
void CancelRegistered(bool abort) noexcept;

// Throws db::Error (Cancelled, kCancelled) once a cancel is requested.
void ThrowIfCancelled();

}  // namespace db
