#!/usr/bin/env bash
# The simulated instrument's command line: help, refused options, a chosen port and model, serving
# with no standard input until SIGTERM, the driver's ID query over both transports, and the
# message that names the holder of the VXI-11 registration.
# Usage: siminstrument_commands.sh <tdc_siminstrument> <idquery_client>
set -uo pipefail
simulator="$1"
idquery="$2"
here=$(cd "$(dirname "$0")" && pwd)
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Help and refused options: nothing is served, so no resource line appears.
for flag in --help -h; do
  out=$("$simulator" "$flag" </dev/null 2>&1); status=$?
  [ "$status" -eq 0 ] || fail "$flag exits with $status"
  grep -q '^Usage: tdc_siminstrument' <<<"$out" || fail "$flag prints no usage: $out"
  grep -q -- '--until-signal' <<<"$out" || fail "$flag does not list --until-signal"
  ! grep -q '^SOCKET ' <<<"$out" || fail "$flag starts serving"
done
while IFS='|' read -r args message; do
  read -r -a argv <<<"$args"
  err=$("$simulator" "${argv[@]}" </dev/null 2>&1 >/dev/null); status=$?
  [ "$status" -eq 2 ] || fail "$args exits with $status, not 2"
  grep -qF -- "$message" <<<"$err" || fail "$args: expected \"$message\", got: $err"
done <<'CASES'
--bogus|unknown option --bogus
--port|--port needs a value
--port 70000|not a port number: 70000
--port 12x|not a port number: 12x
--vxi11-port -1|not a port number: -1
--model A,B|not a model name: A,B
CASES

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export TAVROLENDC_REGISTRY_DIR="$dir/registry"
mkdir -p "$TAVROLENDC_REGISTRY_DIR"
unset TAVROLENDC_IVI_STORE
# start <label> <option>...: runs the simulator with standard input at its end; sets pid, and the
# two names it prints in socket_name and vxi11_name.
start() {
  local label="$1"; shift
  mkfifo "$dir/$label"
  "$simulator" "$@" </dev/null >"$dir/$label" &
  pid=$!
  exec {out}<"$dir/$label"
  read -r -t 30 -u "$out" _ socket_name
  read -r -t 30 -u "$out" _ vxi11_name
  exec {out}<&-
}

# Serves with standard input at its end until SIGTERM; the driver accepts the default model with
# its ID query on either transport.
"$here/start_rpcbind.sh"
start first --until-signal
first_pid=$pid
first_vxi11=$vxi11_name
"$idquery" "$socket_name" || fail "the driver refuses the socket instrument"
if [[ "$first_vxi11" == *"::INSTR" ]]; then
  "$idquery" "$first_vxi11" || fail "the driver refuses the VXI-11 instrument"
else
  [[ "$first_vxi11" == "unregistered: "* ]] || fail "an unregistered instrument says: $first_vxi11"
fi

# The port and the model asked for; a second instrument names the holder of the registration.
port=$(free_port)
start second --until-signal --port "$port" --model TVN20-30
second_pid=$pid
[ "$socket_name" = "TCPIP0::127.0.0.1::$port::SOCKET" ] || fail "--port $port serves $socket_name"
exec {conn}<>"/dev/tcp/127.0.0.1/$port"
printf '*IDN?\n' >&"$conn"
read -r -t 10 idn <&"$conn"
exec {conn}>&-
[[ "$idn" == *",TVN20-30,"* ]] || fail "--model TVN20-30 answers *IDN? with: $idn"
if [[ "$first_vxi11" == *"::INSTR" ]]; then
  [[ "$vxi11_name" == "unregistered: the registration is held by process $first_pid ("* ]] ||
    fail "the second instrument says: $vxi11_name"
fi
for p in "$second_pid" "$first_pid"; do
  kill -TERM "$p"; wait "$p"; status=$?
  [ "$status" -eq 0 ] || fail "SIGTERM ends the simulator with $status"
done

# Without --until-signal the end of standard input ends it.
start third
wait "$pid"; status=$?
[ "$status" -eq 0 ] || fail "the end of standard input ends the simulator with $status"

if [ "$failures" -ne 0 ]; then exit 1; fi
if [[ "$first_vxi11" != *"::INSTR" ]]; then
  echo "SKIP: the VXI-11 side was not registered ($first_vxi11); its checks did not run" >&2
  exit 77
fi
