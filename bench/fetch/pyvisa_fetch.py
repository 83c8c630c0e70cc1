#!/usr/bin/python3
"""A standard VISA client's fetch of the full memory: PyVISA with its
pure-Python backend reads the channel 1 block from the simulator on a raw
socket, on loopback only.

    pyvisa_fetch.py <port> <readings> [seconds]

Prints one line "pyvisa-py <median ms> ms <fetches>" and exits 0; exits 77 when
the client's modules are missing, 1 when a fetch fails."""

import statistics
import sys
import time

try:
    import pyvisa
    import pyvisa_py  # noqa: F401  (the '@py' backend)
except ImportError as missing:
    print(f"SKIP: {missing}", flush=True)
    sys.exit(77)


def main():
    port, readings = int(sys.argv[1]), int(sys.argv[2])
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 2.0
    rm = pyvisa.ResourceManager("@py")
    inst = rm.open_resource(f"TCPIP0::127.0.0.1::{port}::SOCKET", read_termination="\n",
                            write_termination="\n", timeout=30000)
    inst.write("FORM PACK")
    times = []
    end = time.monotonic() + seconds
    while time.monotonic() < end or len(times) < 3:
        start = time.perf_counter()
        values = inst.query_binary_values("FETC1?", datatype="h", is_big_endian=True,
                                          expect_termination=True)
        times.append(time.perf_counter() - start)
        if len(values) != readings:
            print(f"fetch gave {len(values)} readings, not {readings}", flush=True)
            return 1
    inst.close()
    rm.close()
    print(f"pyvisa-py {statistics.median(times) * 1e3:.3f} ms {len(times)}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
