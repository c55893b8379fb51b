// The points where each side of a "Processar" run begins and ends its
// statements: the store's shipments and stock on a thread of their own, the
// branch's sales and returns on the caller's. The tests hold one side at
// these points to see the run through both orders of timing.
#pragma once

#include <functional>

namespace replenishment::steps {

enum class Step {
  StoreBegins,      // store thread, before the shipments
  StoreAwaitsKeys,  // store thread, about to wait for the grid's keys
  StoreEnds,        // store thread, its work done or failed
  BranchBegins,     // caller, before the sales statement
  BranchSalesOpen,  // caller, the sales statement open, its rows not yet read
  BranchEnds,       // caller, its statements done or failed
};

// Called on the thread that reaches the step; empty for none. Set it only
// while no run is going on.
void SetObserver(std::function<void(Step)> observer);

}  // namespace replenishment::steps
