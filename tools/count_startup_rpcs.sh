#!/usr/bin/env bash
# Counts the RPCs of the program's start-up over VXI-11, from the stand-in
# VISA's trace: the simulator on free loopback ports, the program started
# offscreen on a table that lists it as VXI0::24::INSTR over VXI-11, closed
# after a few seconds (the start-up and Sync are done within the first tenth).
#   tools/count_startup_rpcs.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
seconds="${2:-3}"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
"$build/bin/ztq3071-sim" --port 0 --vxi11-port 0 > "$work/sim.out" 2>&1 &
sim_pid=$!
for _ in $(seq 50); do grep -q "VXI-11 on port" "$work/sim.out" && break; sleep 0.1; done
port="$(grep -o 'VXI-11 on port [0-9]*' "$work/sim.out" | grep -o '[0-9]*$')"
[ -n "$port" ] || { echo "the simulator did not start: $(cat "$work/sim.out")" >&2; exit 1; }
"$here/resources.sh" --vxi11 "$port" > "$work/table"
mkdir -m 700 "$work/xdg"
ZTVISA_RESOURCES="$work/table" ZTVISA_TRACE="$work/trace" QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/xdg" \
  timeout "$seconds" "$build/bin/ztq3071-sfp" /a VXI0::24::INSTR > /dev/null 2>&1 || true
echo "RPCs of the start-up over VXI-11: $(grep -c ' rpc ' "$work/trace")"
grep -o ' rpc [a-z_]*' "$work/trace" | sort | uniq -c | sort -rn | sed 's/^/  /'
echo "  messages written: $(grep -c ' write "' "$work/trace"), of them *ESR?: $(grep -c ' write "\*ESR?' "$work/trace")"
