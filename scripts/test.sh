#!/usr/bin/env bash
# Sets up, builds with AddressSanitizer and UndefinedBehaviorSanitizer, runs every test, installs as
# README.md says and runs clients against the installed tree, runs every test program whole in random
# order, runs the many-threads test under ThreadSanitizer, then runs
# every fuzz target briefly.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
build="${BUILD_DIR:-$root/build/test}"
jobs=$(nproc)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DTDC_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The time-out only ends a test that hangs: with every core busy a test may take several times its
# usual time (the install check compiles clients, the registry tool's damage test runs it many times).
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 1200

# README's Installing block as written, into a scratch prefix, and clients built against that prefix
# alone: in simulation, and against the simulated instrument on each transport.
"$root/scripts/test-install.sh" "$build/tests/tdc_siminstrument"

# Every test program once more as one process in random order, so that a test leaning on what
# another left shows at once.
"$root/scripts/test-shuffled.sh" "$build"

# The many-threads test under ThreadSanitizer, in a build of its own.
"$root/scripts/test-tsan.sh"

# The fuzz targets, built with clang and every library instrumented, each run for a few seconds on
# its seed corpus, so that a fault they know how to find shows at once (longer runs: fuzz/README.md).
fuzz_build="${FUZZ_BUILD_DIR:-$root/build/fuzz}"
CC=clang CXX=clang++ cmake -S "$root" -B "$fuzz_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTDC_FUZZ=ON \
  -DTDC_SANITIZE=ON -DTDC_TESTS=OFF -DTDC_BENCH=OFF >/dev/null
cmake --build "$fuzz_build" -j "$jobs" --target fuzz_targets
"$root/fuzz/run.sh" "$fuzz_build/fuzz"
