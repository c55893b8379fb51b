// Stopping the database work of the whole process, from any thread: the
// batch command's signal watcher, or a screen's cancel. Every open Firebird
// connection is known here while it is open, whichever thread uses it, so a
// request reaches the statements running on all of them.
//
// These calls take a lock and talk to the client library: call them from an
// ordinary thread (a watcher woken by sigwait), never from a signal handler.
#pragma once

namespace db {

// The text of the error every refused or stopped call throws.
inline constexpr const char* kCancelled = "Operação cancelada.";

// Asks the server of every open connection to stop the statement it runs
// (the running call then fails with "Operação cancelada.", the server's
// "operation was cancelled" as the detail), and from then on refuses to open connections, start
// transactions, prepare, execute and fetch, throwing kCancelled, until
// ClearCancel. Closing, committing and rolling back still work, so every
// caller's clean-up runs as after any other error.
void CancelAll() noexcept;

// For servers that no longer answer (a stopped process, a dead link): also
// closes the client side of every open connection at once, so that a call
// waiting for an answer fails now instead of waiting for ever.
void AbortAll() noexcept;

bool CancelRequested() noexcept;
// Lets work start again (a screen's next run).
void ClearCancel() noexcept;

}  // namespace db
