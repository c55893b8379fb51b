#!/usr/bin/env bash
# Builds the benchmarks in Release and runs them; each starts its own private
# Firebird server where it needs one. Extra arguments go to every benchmark
# (for example --benchmark_filter=...).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DREP_BENCH=ON >/dev/null
cmake --build build-bench -j "$(nproc 2>/dev/null || echo 2)" \
  --target bench_memtable bench_db bench_export bench_computation bench_reports bench_handoff \
           bench_distribution bench_remote bench_journal \
           bench_screen bench_grid_view
for b in memtable/bench_memtable db/bench_db export/bench_export replenishment/bench_computation \
         replenishment/bench_reports replenishment/bench_handoff replenishment/bench_distribution \
         replenishment/bench_remote replenishment/bench_journal screen/bench_screen screen/bench_grid_view; do
  echo "== $b"
  "build-bench/bench/$b" "$@"
done
