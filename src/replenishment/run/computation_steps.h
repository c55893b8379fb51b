// The points where each side of a "Processar" run begins and ends its
// statements: the store's shipments and stock on a thread of their own, the
// branch's sales and returns on the caller's. The tests hold one side at
// these points to see the run through both orders of timing.
#pragma once

namespace replenishment::steps {

enum class Step {
  StoreBegins,      // store thread, before the shipments
  StoreAwaitsKeys,  // store thread, about to wait for the grid's keys
  StoreEnds,        // store thread, its work done or failed
  BranchBegins,     // caller, before the sales statement
  BranchSalesOpen,  // caller, the sales statement open, its rows not yet read
  BranchEnds,       // caller, its statements done or failed
};

// Told on the thread that reaches the step, so from both sides of a run at
// once: it must be safe to call from two threads. It may block to hold that
// side; the other side goes on.
class StepObserver {
 public:
  virtual void Reached(Step step) = 0;

 protected:
  ~StepObserver() = default;
};

}  // namespace replenishment::steps
