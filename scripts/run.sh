#!/usr/bin/env bash
# Sets up, builds the release configuration and runs the example client in simulation.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
build="${BUILD_DIR:-$root/build/release}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTDC_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
"$build/examples/tavrolendc_example" "$@"
