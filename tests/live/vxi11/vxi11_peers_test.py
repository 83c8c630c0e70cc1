#!/usr/bin/env python3
"""Standard VXI-11 peers against the simulator, the port found through rpcbind.

    vxi11_peers_test.py PEER <path of ztq3071-sim> <path of libvisa.so>

PEER is one of
  pyvisa   PyVISA with its pure-Python backend: *IDN?, a full-memory block, a clear
  lxi      lxi-tools' "lxi scpi" (VXI-11 is its default protocol)
  libvisa  our own libvisa, TCPIP0::127.0.0.1::INSTR (default device inst0)

Run beside a private rpcbind (private_rpcbind.sh). Exit codes: 0 passed,
1 failed, 77 skipped (the peer is not installed).
"""

import ctypes
import os
import re
import shutil
import signal
import socket
import subprocess
import sys

SKIP = 77
SYSTEM_PYTHON = "/usr/bin/python3"
GLOBAL_TIMEOUT_S = 80      # below the ctest time-out
CORE_PROGRAM = 0x0607AF
FULL_MEMORY = 524288

peer, sim_exe, libvisa_path = sys.argv[1], sys.argv[2], sys.argv[3]
sim = None


def fail(message):
    print(f"FAIL: {message}", flush=True)
    if sim is not None and sim.poll() is None:
        sim.kill()
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def start_simulator(*options):
    """The simulator with VXI-11 registered at rpcbind; (raw port, VXI-11 port)."""
    global sim
    # A sanitized simulator brings its own runtime: the one preloaded for
    # Python's sake (tests/live/vxi11/CMakeLists.txt) must not be loaded twice.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    sim = subprocess.Popen([sim_exe, "--port", "0", "--vxi11", *options], stdout=subprocess.PIPE, text=True,
                           env=env)
    line = sim.stdout.readline().strip()
    found = re.match(r"^ztq3071-sim listening on 127\.0\.0\.1:(\d+), VXI-11 on port (\d+) \(rpcbind\)$", line)
    check(found, f"the simulator did not register with rpcbind: {line!r}")
    return int(found.group(1)), int(found.group(2))


def stop_simulator():
    if sim is not None and sim.poll() is None:
        sim.terminate()
        sim.wait(timeout=10)


def raw_block(port, query):
    """The bytes of a definite-length block answer, read over the raw socket."""
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        s.sendall(query.encode() + b"\n")
        data = b""

        def need(n):
            nonlocal data
            while len(data) < n:
                chunk = s.recv(1 << 20)
                check(chunk, "the raw socket closed during a block")
                data += chunk

        need(2)
        digits = int(data[1:2])
        need(2 + digits)
        length = int(data[2:2 + digits])
        need(2 + digits + length)
        return data[2 + digits:2 + digits + length]


def registered_ports():
    """The VXI-11 core channel's registrations at rpcbind."""
    out = subprocess.run(["rpcinfo", "-p", "127.0.0.1"], capture_output=True, text=True, timeout=10).stdout
    return [line for line in out.splitlines() if line.split()[:1] == [str(CORE_PROGRAM)]]


def test_pyvisa():
    try:
        import pyvisa
        import pyvisa_py  # noqa: F401  (the '@py' backend)
    except ImportError as missing:
        if os.path.exists(SYSTEM_PYTHON) and os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON) \
                and os.environ.get("ZTQ_PEER_REEXEC") != "1":
            os.environ["ZTQ_PEER_REEXEC"] = "1"
            os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON] + sys.argv)
        print(f"SKIP: PyVISA is not installed ({missing})", flush=True)
        sys.exit(SKIP)

    raw_port, _ = start_simulator("--latency", "300")
    rm = pyvisa.ResourceManager("@py")
    inst = rm.open_resource("TCPIP0::127.0.0.1::inst0::INSTR", timeout=20000)

    # An answer read without a line feed at its end would carry the next one.
    idn = inst.query("*IDN?")
    check(idn.startswith("ZELTRANIC,Q3071"), f"*IDN? answered {idn!r}")

    # A full memory of both channels: the block must arrive whole and unchanged.
    inst.write("*RST;:FORM PACK;:SENS:SWE:POIN 524288;:INIT")
    check(inst.query("*OPC?").strip() == "1", "the acquisition did not finish")
    readings = inst.query_binary_values("FETC1?", datatype="h", is_big_endian=True, container=list)
    check(len(readings) == FULL_MEMORY, f"{len(readings)} readings instead of {FULL_MEMORY}")
    expected = raw_block(raw_port, "FORM PACK;:FETC1:REC?")
    got = b"".join(int(r).to_bytes(2, "big", signed=True) for r in readings)
    check(got == expected, "the readings over VXI-11 differ from those over the raw socket")

    # A clear after a timed-out query: the late answer must never be read.
    inst.timeout = 100
    try:
        inst.query("*IDN?")
        fail("a query answered after 300 ms did not time out at 100 ms")
    except pyvisa.errors.VisaIOError as error:
        check(error.error_code == pyvisa.constants.StatusCode.error_timeout, f"not a time-out: {error}")
    inst.clear()
    inst.timeout = 5000
    answer = inst.query("SYST:ERR?").strip()
    check(answer == '0,"No error"', f"after the clear SYST:ERR? read {answer!r}")
    inst.close()
    rm.close()
    stop_simulator()


def test_lxi():
    lxi = shutil.which("lxi")
    if not lxi:
        print("SKIP: lxi-tools is not installed", flush=True)
        sys.exit(SKIP)
    start_simulator()
    check(registered_ports(), "the core channel is not registered at rpcbind")
    out = subprocess.run([lxi, "scpi", "-a", "127.0.0.1", "*IDN?"], capture_output=True, text=True, timeout=30)
    check(out.returncode == 0 and out.stdout.startswith("ZELTRANIC,Q3071"),
          f"lxi scpi answered {out.returncode}: {out.stdout!r} {out.stderr!r}")
    stop_simulator()
    check(not registered_ports(), "the simulator left its registration at rpcbind behind")


def test_libvisa():
    visa = ctypes.CDLL(libvisa_path)
    rm, s = ctypes.c_uint32(), ctypes.c_uint32()
    check(visa.viOpenDefaultRM(ctypes.byref(rm)) == 0, "viOpenDefaultRM failed")
    start_simulator()
    status = visa.viOpen(rm, b"tcpip::127.0.0.1::instr", 0, 2000, ctypes.byref(s))
    check(status == 0, f"viOpen through the portmapper gave {status & 0xFFFFFFFF:#x}")
    name = ctypes.create_string_buffer(256)
    check(visa.viGetAttribute(s, ctypes.c_uint32(0xBFFF0002), name) == 0, "no VI_ATTR_RSRC_NAME")
    check(name.value == b"TCPIP0::127.0.0.1::inst0::INSTR", f"canonical name {name.value!r}")
    count = ctypes.c_uint32()
    check(visa.viWrite(s, b"*IDN?", 5, ctypes.byref(count)) == 0, "viWrite failed")
    answer = ctypes.create_string_buffer(100)
    check(visa.viRead(s, answer, 100, ctypes.byref(count)) == 0, "viRead did not end on END")
    check(answer.raw[:count.value].startswith(b"ZELTRANIC,Q3071"), f"*IDN? answered {answer.raw[:count.value]!r}")
    check(visa.viClose(s) == 0 and visa.viClose(rm) == 0, "viClose failed")
    stop_simulator()


def on_global_timeout(signum, frame):
    fail(f"no end after {GLOBAL_TIMEOUT_S} s")


signal.signal(signal.SIGALRM, on_global_timeout)
signal.alarm(GLOBAL_TIMEOUT_S)
try:
    {"pyvisa": test_pyvisa, "lxi": test_lxi, "libvisa": test_libvisa}[peer]()
finally:
    stop_simulator()
print(f"PASS: {peer}", flush=True)
