#!/usr/bin/env bash
# Builds everything with clang++ under AddressSanitizer and UndefinedBehaviorSanitizer, with every
# warning an error, and runs every test: the second compiler's check, kept out of .ci/run because it
# doubles the run's time on a small machine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
build="${CLANG_BUILD_DIR:-$root/build/clang-test}"
jobs="${JOBS:-$(nproc)}"
start=$(date +%s)
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DTDC_SANITIZE=ON \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 1200
echo "clang job: $(( $(date +%s) - start )) s"
