// What the batch command arranges with the operating system before anything
// else runs, and settles when it ends:
// - descriptors 0, 1 and 2 are opened on /dev/null when closed at start, so
//   no file or connection opened later takes their place (a connection's
//   socket on 1 would receive the grid);
// - standard output goes through a buffer that records the first failed
//   write (a full disk, a closed pipe: no SIGPIPE ends the process), so that
//   the command ends with a message and exit code 1 instead of a silent 0;
// - SIGINT and SIGTERM are taken by a watcher thread (blocked in every other
//   thread, so no handler of the client libraries swallows them): it cancels
//   the statements of every open connection, closes the connections' client
//   side when the servers do not answer, and as a last resort ends the
//   process, with exit code 130 or 143.
#pragma once

#include <pthread.h>

#include <streambuf>

namespace cli {

// The signal that interrupts the run, 0 while none did.
int InterruptingSignal();

inline bool Interrupted() { return InterruptingSignal() != 0; }

class ProcessGuard {
 public:
  // Create first thing in main, before any descriptor is opened or any
  // thread started.
  ProcessGuard();
  ~ProcessGuard();
  ProcessGuard(const ProcessGuard&) = delete;
  ProcessGuard& operator=(const ProcessGuard&) = delete;

  // The command's exit code once its work returned code: after an
  // interrupting signal 128 + its number, with "Execução interrompida pelo
  // sinal SIGINT." (or SIGTERM) on standard error; after a failed write on
  // standard output 1, with a message naming the reason; after a bound that
  // passed while a connection closed (db::TakeUntoldBoundFailure) 1 instead
  // of 0, with its text; else code.
  int Finish(int code);

 private:
  void StopWatcher() noexcept;

  pthread_t watcher_{};
  bool watching_ = false;
  std::streambuf* previous_stdout_ = nullptr;
};

}  // namespace cli
