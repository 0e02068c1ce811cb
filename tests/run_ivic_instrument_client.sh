#!/usr/bin/env bash
# Runs a C client against the simulated instrument over TCP: starts the simulator, hands the
# client its socket resource name, and checks the messages the instrument received, in order.
# Usage: run_ivic_instrument_client.sh <simulator> <client> <expected message>...
set -euo pipefail
simulator="$1"
client="$2"
shift 2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkfifo "$dir/in"
"$simulator" --received <"$dir/in" >"$dir/out" &
sim_pid=$!
exec {hold}>"$dir/in"
for _ in $(seq 200); do
  grep -q '^SOCKET ' "$dir/out" && break
  sleep 0.05
done
resource=$(sed -n 's/^SOCKET //p' "$dir/out")
status=0
"$client" "$resource" || status=$?
exec {hold}>&-
wait "$sim_pid" || true
received=$(sed -n 's/^RECEIVED //p' "$dir/out")
if [ "$status" -ne 0 ]; then
  echo "the client failed with status $status; the instrument received:" >&2
  echo "$received" >&2
  exit 1
fi
# Each expected message after the one before it.
at=0
for message in "$@"; do
  found=$(awk -v m="$message" -v from="$at" 'NR > from && $0 == m { print NR; exit }' <<<"$received")
  if [ -z "$found" ]; then
    echo "the instrument did not receive \"$message\" in order; it received:" >&2
    echo "$received" >&2
    exit 1
  fi
  at=$found
done
