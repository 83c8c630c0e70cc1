#!/usr/bin/env python3
"""PyVISA's C (ctypes) backend on our libvisa.so against the simulator.

    pyvisa_on_libvisa_test.py <path of ztq3071-sim> <path of libvisa.so>

The simulator's alias is opened over the raw socket and over VXI-11 (the
port given in the resource table); on each: *IDN?, a full-memory block read
as int16, a clear after a time-out, the status byte, and close. Exit codes:
0 passed, 1 failed, 77 skipped (PyVISA or numpy is not installed).
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

SKIP = 77
SYSTEM_PYTHON = "/usr/bin/python3"
GLOBAL_TIMEOUT_S = 50
FULL_MEMORY = 524288

sim_exe, libvisa_path = sys.argv[1], sys.argv[2]
sim = None
workdir = None


def fail(message):
    print(f"FAIL: {message}", flush=True)
    cleanup()
    sys.exit(1)


def check(condition, message):
    if not condition:
        fail(message)


def cleanup():
    if sim is not None and sim.poll() is None:
        sim.kill()
        sim.wait(timeout=10)
    if workdir is not None:
        shutil.rmtree(workdir, ignore_errors=True)


try:
    import numpy
    import pyvisa
except ImportError as missing:
    if os.path.exists(SYSTEM_PYTHON) and os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON) \
            and os.environ.get("ZTQ_PEER_REEXEC") != "1":
        os.environ["ZTQ_PEER_REEXEC"] = "1"
        os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON] + sys.argv)
    print(f"SKIP: PyVISA or numpy is not installed ({missing})", flush=True)
    sys.exit(SKIP)
from pyvisa.resources import MessageBasedResource


def on_global_timeout(signum, frame):
    fail(f"no end after {GLOBAL_TIMEOUT_S} s")


def exercise(rm, name):
    # A VXI instrument is register-based for PyVISA unless told otherwise;
    # this one is message-based.
    inst = rm.open_resource(name, resource_pyclass=MessageBasedResource, timeout=10000)
    inst.read_termination = "\n"
    inst.write_termination = "\n"
    idn = inst.query("*IDN?")
    check(idn.startswith("ZELTRANIC,Q3071"), f"{name}: *IDN? answered {idn!r}")

    inst.write("*RST;:FORM PACK;:SENS:SWE:POIN 524288;:INIT")
    check(inst.query("*OPC?").strip() == "1", f"{name}: the acquisition did not finish")
    readings = inst.query_binary_values("FETC1?", datatype="h", is_big_endian=True, container=numpy.array)
    check(isinstance(readings, numpy.ndarray) and readings.dtype.itemsize == 2,
          f"{name}: not an int16 array: {type(readings)}")
    check(len(readings) == FULL_MEMORY, f"{name}: {len(readings)} readings instead of {FULL_MEMORY}")
    again = inst.query_binary_values("FETC1?", datatype="h", is_big_endian=True, container=numpy.array)
    check(numpy.array_equal(readings, again), f"{name}: two fetches of one acquisition differ")

    # A query that times out (nothing answers a command), a clear, then
    # every answer in its own place.
    inst.timeout = 200
    try:
        inst.read()
        fail(f"{name}: a read with nothing to answer did not time out")
    except pyvisa.errors.VisaIOError as error:
        check(error.error_code == pyvisa.constants.StatusCode.error_timeout, f"{name}: not a time-out: {error}")
    inst.clear()
    inst.timeout = 5000
    check(inst.query("*IDN?").startswith("ZELTRANIC"), f"{name}: *IDN? after the clear")
    stb = inst.read_stb()
    check(0 <= stb <= 255, f"{name}: status byte {stb}")
    inst.close()


signal.signal(signal.SIGALRM, on_global_timeout)
signal.alarm(GLOBAL_TIMEOUT_S)
try:
    workdir = tempfile.mkdtemp(prefix="ztq_pyvisa_")
    # A sanitized simulator brings its own runtime: the one preloaded for
    # Python's sake (CMakeLists.txt) must not be loaded twice.
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    sim = subprocess.Popen([sim_exe, "--port", "0", "--vxi11-port", "0"], stdout=subprocess.PIPE, text=True,
                           env=env)
    line = sim.stdout.readline().strip()
    found = re.match(r"^ztq3071-sim listening on 127\.0\.0\.1:(\d+), VXI-11 on port (\d+)", line)
    check(found, f"the simulator did not start: {line!r}")
    raw, vxi11 = found.group(1), found.group(2)
    table = os.path.join(workdir, "resources.txt")
    with open(table, "w") as f:
        f.write(f"VXI0::24::INSTR 127.0.0.1:{raw} intf=2 manf=0x0F17 model=0x0BFF slot=3 la=24\n")
        f.write(f"VXI0::25::INSTR vxi11://127.0.0.1:{vxi11} intf=2 manf=0x0F17 model=0x0BFF slot=4 la=25\n")
    os.environ["ZTVISA_RESOURCES"] = table

    rm = pyvisa.ResourceManager(libvisa_path)
    listed = rm.list_resources()
    check(set(listed) == {"VXI0::24::INSTR", "VXI0::25::INSTR"}, f"listed {listed}")
    info = rm.resource_info("vxi::25")
    check(info.interface_type == pyvisa.constants.InterfaceType.vxi and info.resource_class == "INSTR",
          f"resource_info gave {info}")
    for name in ("VXI0::24::INSTR", "VXI0::25::INSTR"):
        exercise(rm, name)
    rm.close()
finally:
    cleanup()
print("PASS: PyVISA on libvisa", flush=True)
