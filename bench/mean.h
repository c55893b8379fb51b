// Mean seconds per run of one measure, for the tables the benchmarks print
// at the end.
#pragma once

namespace bench {

struct Mean {
  double total = 0;
  int runs = 0;
  void Add(double seconds) {
    total += seconds;
    ++runs;
  }
  double Value() const { return runs ? total / runs : 0; }
};

}  // namespace bench
