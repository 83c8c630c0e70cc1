#!/bin/sh
# Runs a command beside an rpcbind of its own: in a new network namespace (its
# own loopback, so its own port 111) and mount namespace (its own /run, where
# rpcbind keeps its socket and lock). Tests that find the VXI-11 port through
# the portmapper thus run in parallel without meeting each other or the
# system's rpcbind. Exits 77 (skipped) with the reason when that cannot be made.
#   private_rpcbind.sh COMMAND [ARG...]
set -u
if [ "${1:-}" != "--inside" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: a private rpcbind needs root (network and mount namespaces)"; exit 77
  fi
  for tool in unshare ip mount rpcbind rpcinfo; do
    command -v "$tool" >/dev/null 2>&1 || PATH="$PATH:/usr/sbin:/sbin"
    command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
  done
  if ! unshare --net --mount true 2>/dev/null; then
    echo "skipped: namespaces cannot be made here (unshare --net --mount failed)"; exit 77
  fi
  exec unshare --net --mount --fork "$0" --inside "$@"
fi
shift
ip link set lo up || exit 1
mount -t tmpfs tmpfs /run || exit 1
rpcbind -f &
rpcbind_pid=$!
trap 'kill "$rpcbind_pid" 2>/dev/null; wait "$rpcbind_pid" 2>/dev/null' EXIT
up=0
for _ in $(seq 1 100); do
  if rpcinfo -p 127.0.0.1 >/dev/null 2>&1; then up=1; break; fi
  sleep 0.05
done
[ $up -eq 1 ] || { echo "rpcbind did not start"; exit 1; }
"$@"
