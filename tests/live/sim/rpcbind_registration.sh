#!/bin/sh
# Run beside a private rpcbind (tests/live/vxi11/private_rpcbind.sh): the
# simulator with --vxi11 registers its core channel at the address it listens
# on (loopback), not the wildcard, and takes the registration away on exit.
#   rpcbind_registration.sh ZTQ3071_SIM
set -u
sim="$1"
dir=$(mktemp -d) || exit 1
trap 'kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; rm -rf "$dir"' EXIT
"$sim" --port 0 --vxi11 >"$dir/out" 2>&1 &
pid=$!
for _ in $(seq 1 100); do
  grep -q "listening" "$dir/out" && break
  sleep 0.05
done
grep -q "(rpcbind)" "$dir/out" || { echo "FAIL: not registered: $(cat "$dir/out")"; exit 1; }
port=$(sed -n 's/.*VXI-11 on port \([0-9]*\).*/\1/p' "$dir/out")
# The rpcbind dump: program version netid address service owner.
entry=$(rpcinfo 127.0.0.1 | awk '$1 == 395183 && $3 == "tcp"')
echo "registered: $entry"
expected="127.0.0.1.$((port / 256)).$((port % 256))"
echo "$entry" | awk -v a="$expected" '$4 == a { ok = 1 } END { exit !ok }' ||
  { echo "FAIL: expected the address $expected"; exit 1; }
[ "$(rpcinfo 127.0.0.1 | awk '$1 == 395183' | wc -l)" -eq 1 ] || { echo "FAIL: more than one registration"; exit 1; }
kill -TERM "$pid"; wait "$pid"
if rpcinfo 127.0.0.1 | awk '$1 == 395183 { found = 1 } END { exit !found }'; then
  echo "FAIL: the registration outlived the simulator"; exit 1
fi
echo "PASS"
