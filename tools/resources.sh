#!/usr/bin/env bash
# Writes a VISA resource table that lists one simulated digitizer on the given
# loopback port as a VXI instrument (slot 3, logical address 24), with the
# digitizer's VXI manufacturer id and model code.
#   tools/resources.sh PORT [HOST]            the raw SCPI socket on PORT
#   tools/resources.sh --vxi11 PORT [HOST]    the VXI-11 core channel on PORT
endpoint_kind=raw
if [ "${1:-}" = "--vxi11" ]; then endpoint_kind=vxi11; shift; fi
port="${1:?usage: resources.sh [--vxi11] PORT [HOST]}"
host="${2:-127.0.0.1}"
if [ $endpoint_kind = vxi11 ]; then endpoint="vxi11://$host:$port/inst0"; else endpoint="$host:$port"; fi
cat <<TABLE
# descriptor      endpoint         attributes
VXI0::24::INSTR   $endpoint   intf=2 manf=0x0F17 model=0x0BFF slot=3 la=24
TABLE
