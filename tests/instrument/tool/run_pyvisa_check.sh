#!/usr/bin/env bash
# Starts the system portmapper on demand, then runs the pyvisa client against the simulator.
set -euo pipefail
simulator="$1"
here=$(cd "$(dirname "$0")" && pwd)
"$here/start_rpcbind.sh"
exec /usr/bin/python3 "$here/pyvisa_client.py" "$simulator"
