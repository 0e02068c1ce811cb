#!/usr/bin/env bash
# Builds the many-threads tests alone with ThreadSanitizer and runs it: a build of its own, since
# ThreadSanitizer cannot share one with AddressSanitizer. Only that program and the libraries it
# links are built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="${TSAN_BUILD_DIR:-$root/build/tsan}"
jobs="${JOBS:-$(nproc)}"
start=$(date +%s)
# Line tables only: reports keep their file and line, the build stays small.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 \
      -DTDC_TSAN=ON -DTDC_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target test_tavrolendcdriver_stress
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
ctest --test-dir "$build" --output-on-failure -R '^(DriverStress|IviCThreads)\.' --timeout 1200
echo "ThreadSanitizer job: $(( $(date +%s) - start )) s"
