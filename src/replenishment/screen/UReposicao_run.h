// A "Processar" of the screen while it runs (private to the screen's files):
// the computation on a thread of its own over copies of what it reads from
// the screen, a grid and a record of messages of its own, which the window's
// thread takes over once the thread has ended. The two threads share only
// the data module, which the window's thread leaves alone meanwhile (the
// commands and the closing are held), and the few fields below under their
// lock or as atomics.
#pragma once

#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "platform/memtable/memtable.h"
#include "platform/ui/dialogs.h"
#include "replenishment/run/computation.h"
#include "replenishment/screen/UReposicao.h"

namespace replenishment {

class TSimulaVenda::ProcessRun final : private ProcessProgress {
 public:
  // Copies the branch list with its current row; starts nothing.
  ProcessRun(const ProcessChoices& choices, const memtable::Table& cds1, shell::TDados& dados,
             std::filesystem::path working_folder, const GridSummary& summary,
             steps::StepObserver* steps, BranchLink* branch_link);
  // Stops the computation if it still runs and waits for its thread.
  ~ProcessRun();
  ProcessRun(const ProcessRun&) = delete;
  ProcessRun& operator=(const ProcessRun&) = delete;

  // Runs the computation on its thread, or here when no thread can be had.
  void Start();
  bool Ended() const { return ended_; }
  // Waits for the thread; call once Ended().
  void Join();

  struct Position {
    Phase phase = Phase::Connecting;
    std::size_t rows = 0;
    std::chrono::steady_clock::time_point since{};  // when the run last told something
    std::string server;                            // what it waits on; empty for none
  };
  Position Where() const;

  enum class State {
    Running,
    Cancelling,  // statements asked to stop; the thread has not ended yet
    GivenBack,   // the screen shows the cancel; the thread still ends its call
  };
  State state = State::Running;
  std::chrono::steady_clock::time_point cancelled_at{};
  bool aborted = false;      // the connections' client side was closed
  bool close_after = false;  // the screen closes once the thread has ended
  QTimer poll;               // the window's thread follows the run with it

  // What the computation left; read after Join.
  ProcessChoices choices;
  memtable::Table cds1;
  memtable::Table cds3;
  ui::RecordingDialogs messages;
  GridSummary summary;
  ProcessOutcome outcome = ProcessOutcome::CheckFailed;
  std::exception_ptr error;

 private:
  void Reached(Phase phase, std::size_t rows) override;
  void WaitsOn(const std::string& server) override;
  void Work() noexcept;

  shell::TDados& dados_;
  std::filesystem::path working_folder_;
  steps::StepObserver* const steps_;
  BranchLink* const branch_link_;
  PendingReader pending_;  // over the settings as they were at the start
  mutable std::mutex mutex_;
  Position position_;
  std::atomic<bool> ended_{false};
  std::thread thread_;
};

}  // namespace replenishment
