#!/usr/bin/python3
"""A standard VISA client's fetch, driven by bench_fetch so that its fetches
interleave with the program's: PyVISA with its pure-Python backend reads the
channel 1 block from the simulator on a raw socket (loopback only) into a numpy
int16 array in reads of 64 KiB, as the program reads into its int16 buffer,
then reads the status byte as the program's driver does after a query:
"*STB?" on the socket (where this client's read_stb is not supported), its
read_stb (one device_readstb) over VXI-11.

    pyvisa_fetch.py <port>      raw socket on that port
    pyvisa_fetch.py vxi11       VXI-11, TCPIP0::127.0.0.1::inst0::INSTR (through rpcbind)

Prints "ready" once the session is open; then, for each line "fetch <readings>"
on standard input, one fetch, and prints the seconds it took by its own clock,
or "failed ..." when the block held another count. Exits at the end of input;
exits 77 when the client's modules are missing."""

import sys
import time

try:
    import numpy
    import pyvisa
    import pyvisa_py  # noqa: F401  (the '@py' backend)
except ImportError as missing:
    print(f"SKIP: {missing}", flush=True)
    sys.exit(77)


def main():
    rm = pyvisa.ResourceManager("@py")
    vxi11 = sys.argv[1] == "vxi11"
    if vxi11:
        inst = rm.open_resource("TCPIP0::127.0.0.1::inst0::INSTR", read_termination="\n",
                                write_termination="\n", timeout=30000)
    else:
        inst = rm.open_resource(f"TCPIP0::127.0.0.1::{int(sys.argv[1])}::SOCKET",
                                read_termination="\n", write_termination="\n", timeout=30000)
    print("ready", flush=True)
    for line in sys.stdin:
        words = line.split()
        if len(words) != 2 or words[0] != "fetch":
            continue
        readings = int(words[1])
        start = time.perf_counter()
        # Reads of 64 KiB, as the program's driver reads (PyVISA's default is 20 KiB).
        values = inst.query_binary_values("FORM PACK;:FETC1?", datatype="h", is_big_endian=True,
                                          container=numpy.array, expect_termination=True,
                                          chunk_size=65536)
        values = values.astype(numpy.int16, copy=False)  # host order, as the driver turns it
        if vxi11:
            inst.read_stb()
        else:
            inst.query("*STB?")
        seconds = time.perf_counter() - start
        if len(values) != readings or values.dtype != numpy.int16:
            print(f"failed {len(values)} readings of {values.dtype}", flush=True)
            continue
        print(f"{seconds:.9f}", flush=True)
    inst.close()
    rm.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
