#!/usr/bin/env bash
# Builds the screen and the computation under ThreadSanitizer (build-tsan)
# and runs their tests: the screen's suite, whose "Processar" runs on a
# thread of its own, the computation's, whose store side runs beside the
# branch's, and the database layer's cancel and timeout tests, whose
# watchdog and cancels come from other threads, and the test relay's, which
# passes each connection on threads of its own. Only the client libraries' reports are suppressed
# (tests/tsan.supp); any report on the project's own code fails the test.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen

flags="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S "$top" -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DREP_BENCH=OFF \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread \
  >/dev/null
cmake --build build-tsan -j "$jobs" --target screen_tests computation_tests stock_tests test_db \
  relay_tests

# exitcode: a test that ran clean but drew a report fails all the same.
export TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$top/tests/tsan.supp:exitcode=66:second_deadlock_stack=1:history_size=4}
# Every test of the three programs, whatever their suites are called, the
# cancel and bounds suites of the database tests (the watchdog, the abort of
# an attach) and the relay's.
suites=$( (for t in replenishment/screen/screen_tests replenishment/run/computation_tests \
                         replenishment/stock/stock_tests; do
  "build-tsan/tests/$t" --gtest_list_tests | sed -n 's/^\([A-Za-z_][A-Za-z0-9_/]*\)\.$/\1/p'
done; echo Cancel; echo Bounds; echo Relay) | paste -sd'|')
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R "^(${suites})\."
