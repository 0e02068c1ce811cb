#!/usr/bin/env bash
# Runs a client against the simulated instrument: starts the simulator, hands the client the
# resource name of one of its instruments (the raw socket unless --transport names VXI11 or
# SERIAL), and checks the messages the instrument received, in order.
# Usage: run_ivic_instrument_client.sh [--transport SOCKET|VXI11|SERIAL] <simulator> <client> <expected message>...
set -euo pipefail
transport=SOCKET
if [ "${1:-}" = "--transport" ]; then
  transport="$2"
  shift 2
fi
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
  grep -q "^$transport " "$dir/out" && break
  sleep 0.05
done
resource=$(sed -n "s/^$transport //p" "$dir/out")
status=0
case "$resource" in
  unregistered:* | unavailable:* | "")
    echo "the simulated instrument serves no $transport instrument: ${resource:-no line}" >&2
    status=1 ;;
  *) "$client" "$resource" || status=$? ;;
esac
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
