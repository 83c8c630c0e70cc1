#!/usr/bin/env bash
# Writes a VISA resource table that lists one simulated digitizer on the given
# loopback port as a VXI instrument (slot 3, logical address 24), with the
# digitizer's VXI manufacturer id and model code.
#   tools/resources.sh PORT [HOST]
port="${1:?usage: resources.sh PORT [HOST]}"
host="${2:-127.0.0.1}"
cat <<TABLE
# descriptor      endpoint         attributes
VXI0::24::INSTR   $host:$port   intf=2 manf=0x0F17 model=0x0BFF slot=3 la=24
TABLE
