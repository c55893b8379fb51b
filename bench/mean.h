// Mean and least seconds per run of one measure, for the tables the
// benchmarks print at the end.
#pragma once

namespace bench {

struct Mean {
  double total = 0;
  double least = 0;  // the fastest run: on a shared machine, the one least disturbed
  int runs = 0;
  void Add(double seconds) {
    total += seconds;
    if (runs == 0 || seconds < least) least = seconds;
    ++runs;
  }
  double Value() const { return runs ? total / runs : 0; }
  double Least() const { return least; }
};

}  // namespace bench
