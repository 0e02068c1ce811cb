#!/usr/bin/env bash
# Starts the system portmapper on demand, then runs the pyvisa client against the simulator.
set -euo pipefail
simulator="$1"
here=$(cd "$(dirname "$0")" && pwd)
if ! rpcinfo -p 127.0.0.1 >/dev/null 2>&1; then
  rpcbind -w 2>/dev/null || rpcbind
  for _ in $(seq 50); do rpcinfo -p 127.0.0.1 >/dev/null 2>&1 && break; sleep 0.1; done
fi
exec /usr/bin/python3 "$here/pyvisa_client.py" "$simulator"
