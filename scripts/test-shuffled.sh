#!/usr/bin/env bash
# Runs every test program once more as one process with its tests in random order (ctest runs each
# test in a process of its own), so that state one test leaves for another shows at once. Every
# program runs with one seed, new for each run and printed (TDC_SHUFFLE_SEED chooses it); a program
# whose run took under TDC_SHUFFLE_CHEAP_SECONDS (default 5) runs again with the fixed seeds 3 and 7.
# Programs run side by side, JOBS at a time (default: twice the cores, since several mostly wait for
# the simulated instrument's time-outs). The output of a failing run is printed.
# usage: test-shuffled.sh BUILD_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: test-shuffled.sh BUILD_DIR}" && pwd)
list="$build/tests/gtest_programs.txt"
jobs="${JOBS:-$(( 2 * $(nproc) ))}"
cheap_ms=$(( ${TDC_SHUFFLE_CHEAP_SECONDS:-5} * 1000 ))
seed="${TDC_SHUFFLE_SEED:-$(( (RANDOM * 32768 + RANDOM) % 99999 + 1 ))}"
start=$(date +%s)
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
# What ctest gives each test besides its own process.
export TDC_TEST_DATA="$root/tests/data"
export SHUFFLE_LOGS="$logs"

# One program with one seed, from its own folder as under ctest; prints "ms status program seed".
run_one() {
  local program=$1 seed=$2 status=0 began
  began=$(date +%s%N)
  (cd "$(dirname "$program")" && timeout 900 "$program" --gtest_shuffle --gtest_random_seed="$seed") \
    >"$SHUFFLE_LOGS/$(basename "$program").$seed.log" 2>&1 || status=$?
  echo "$(( ($(date +%s%N) - began) / 1000000 )) $status $program $seed"
}
# A program with the run's seed, then, where that was cheap, with the fixed seeds: right away, so
# that these runs fill the cores while the long programs are still running.
run_program() {
  local result ms status
  result=$(run_one "$1" "$2")
  echo "$result"
  read -r ms status _ <<<"$result"
  if [ "$status" = 0 ] && [ "$ms" -lt "$SHUFFLE_CHEAP_MS" ]; then
    run_one "$1" 3
    run_one "$1" 7
  fi
}
export -f run_one run_program
export SHUFFLE_CHEAP_MS=$cheap_ms

echo "Shuffled whole-program runs: seed $seed for every program; seeds 3 and 7 for those under $(( cheap_ms / 1000 )) s"
sed "s/\$/ $seed/" "$list" | xargs -P "$jobs" -L 1 bash -c 'run_program "$@"' _ >"$logs/results"

failed=0
while read -r ms status program run_seed; do
  name=$(basename "$program")
  if [ "$status" = 0 ]; then
    printf 'ok     %5d.%d s  %s (seed %s)\n' $(( ms / 1000 )) $(( ms % 1000 / 100 )) "$name" "$run_seed"
  else
    failed=$(( failed + 1 ))
    printf 'FAILED %5d.%d s  %s (seed %s, exit status %s)\n' $(( ms / 1000 )) $(( ms % 1000 / 100 )) "$name" "$run_seed" \
      "$status"
    # The failed tests with their messages, or the end of a run that crashed or hung.
    log="$logs/$name.$run_seed.log"
    if grep -q '^\[  FAILED  \]' "$log"; then
      awk '/^\[ RUN      \]/ { block = "" } { block = block $0 "\n" } /^\[  FAILED  \].* \([0-9]+ ms\)$/ { printf "%s", block }' "$log"
    else
      tail -n 60 "$log"
    fi
  fi
done <"$logs/results"
runs=$(wc -l <"$logs/results")
echo "Shuffled whole-program runs: $(( runs - failed )) of $runs green in $(( $(date +%s) - start )) s (seed $seed)"
[ "$failed" = 0 ]
