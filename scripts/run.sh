#!/usr/bin/env bash
# Sets up, builds the example client in the release configuration (it and the libraries it needs,
# nothing else) and runs it: in simulation, then against the simulated instrument.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
build="${BUILD_DIR:-$root/build/release}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTDC_TESTS=OFF -DTDC_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target tavrolendc_example
"$build/examples/tavrolendc_example" "$@"
