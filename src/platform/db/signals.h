// The Firebird client installs handlers of its own for SIGINT and SIGTERM on
// its first attach, in whatever process loads it, and keeps them: a host
// showing the screen could then no longer be stopped by either. Every call
// that may install them runs inside a KeepSignalDispositions, which puts the
// process's own dispositions back (internal to the database layer).
#pragma once

#include <signal.h>

namespace db {

class KeepSignalDispositions {
 public:
  KeepSignalDispositions() noexcept;
  ~KeepSignalDispositions();
  KeepSignalDispositions(const KeepSignalDispositions&) = delete;
  KeepSignalDispositions& operator=(const KeepSignalDispositions&) = delete;

 private:
  struct sigaction before_[2];
};

}  // namespace db
