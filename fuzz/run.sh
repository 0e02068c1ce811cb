#!/usr/bin/env bash
# Runs every fuzz target on its seed corpus for the given seconds, at most JOBS at once (default 1),
# and fails when one of them finds a fault. The seeds stay as they are: what a run adds goes to
# $FUZZ_WORK/<target> (a temporary folder unless set), beside its log and any crashing input.
#   fuzz/run.sh <folder of the built targets> [seconds per target, default 3]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:?"usage: fuzz/run.sh <folder of the built targets> [seconds per target]"}
seconds=${2:-3}
jobs=${JOBS:-1}
work=${FUZZ_WORK:-}
if [ -z "$work" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"

# Targets held back (fuzz/held-back.txt) are built but not run: the code they check fails them yet.
held_back=$(sed -e 's/#.*//' "$root/fuzz/held-back.txt" | awk 'NF { print $1 }')
targets=()
for src in "$root"/fuzz/fuzz_*.cpp; do
  name=$(basename "$src" .cpp)
  if grep -qx "$name" <<<"$held_back"; then
    echo "fuzz: $name held back (fuzz/held-back.txt)"
    continue
  fi
  if [ ! -x "$bin/$name" ] || [ ! -d "$root/fuzz/corpus/$name" ]; then
    echo "fuzz: $name has no built target in $bin or no seed corpus in fuzz/corpus" >&2
    exit 1
  fi
  targets+=("$name")
done

run_one() {
  local name=$1
  mkdir -p "$work/$name"
  if ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} "$bin/$name" -max_total_time="$seconds" -timeout=25 \
      -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="$work/$name-" \
      "$work/$name" "$root/fuzz/corpus/$name" >"$work/$name.log" 2>&1; then
    echo "fuzz: $name $(grep -E '^#[0-9]+' "$work/$name.log" | tail -1)"
  else
    echo "fuzz: $name FAILED, log follows"
    tail -n 60 "$work/$name.log"
    return 1
  fi
}
export -f run_one
export bin root work seconds
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'
