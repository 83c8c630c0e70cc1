#!/usr/bin/env python3
"""The simulated instrument as a standard VISA client sees it.

PyVISA with its pure-Python backend opens TCPIP0::127.0.0.1::<port>::SOCKET, the
way any SCPI instrument on a raw socket is used, and runs the same table of cases
twice: once writing messages that end in LF, once in CR LF (the client's default).

    visa_client_test.py <path of ztq3071-sim>

Exit codes: 0 passed, 1 failed, 77 skipped (the client's modules are missing).
"""

import os
import re
import signal
import subprocess
import sys
import time
import unittest

SKIP = 77
# Debian's python3-pyvisa lives in the system interpreter's dist-packages; a
# python3 found earlier on PATH (a private installation) may not see it.
SYSTEM_PYTHON = "/usr/bin/python3"

try:
    import pyvisa
    import pyvisa_py  # noqa: F401  (the '@py' backend)
except ImportError as missing:
    if (os.environ.get("ZTQ_INTEROP_REEXEC") != "1" and os.path.exists(SYSTEM_PYTHON)
            and os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON)):
        os.environ["ZTQ_INTEROP_REEXEC"] = "1"
        os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON] + sys.argv)
    print(f"SKIP: the VISA client is not installed ({missing}); "
          "apt-get install python3-pyvisa python3-pyvisa-py", flush=True)
    sys.exit(SKIP)

FULL_SCALE = 32767
GLOBAL_TIMEOUT_S = 50      # below the ctest time-out of 60 s
IO_TIMEOUT_MS = 10000
ERROR_ENTRY = re.compile(r'^(-\d+),"([^"]*)"$')

sim = None        # the simulator process
address = None    # its VISA resource name


def start_simulator(exe):
    global sim, address
    # The fractions-of-full-scale signals: whatever the record length, both channels
    # swing through their whole shape, which assertPlausible checks.
    sim = subprocess.Popen([exe, "--port", "0", "--signals", "relative"], stdout=subprocess.PIPE, text=True)
    line = sim.stdout.readline()
    found = re.match(r"^ztq3071-sim listening on 127\.0\.0\.1:(\d+)$", line.strip())
    if not found:
        raise RuntimeError(f"unexpected first line from the simulator: {line!r}")
    address = f"TCPIP0::127.0.0.1::{found.group(1)}::SOCKET"


def stop_simulator():
    if sim is None or sim.poll() is not None:
        return
    sim.terminate()
    try:
        sim.wait(timeout=5)
    except subprocess.TimeoutExpired:
        sim.kill()
        sim.wait()


def on_global_timeout(signum, frame):
    print(f"FAIL: no end after {GLOBAL_TIMEOUT_S} s; simulator killed", flush=True)
    if sim is not None and sim.poll() is None:
        sim.kill()
    os._exit(1)


class ClientCases:
    """Every case, with the fault it would catch. Subclasses pick the write termination."""

    write_termination = None

    @classmethod
    def setUpClass(cls):
        cls.rm = pyvisa.ResourceManager("@py")
        cls.inst = cls.rm.open_resource(address, read_termination="\n",
                                        write_termination=cls.write_termination,
                                        timeout=IO_TIMEOUT_MS)

    @classmethod
    def tearDownClass(cls):
        cls.inst.close()
        cls.rm.close()

    def setUp(self):
        self.inst.write("*RST;*CLS")

    def assertNoError(self, after):
        self.assertEqual(self.inst.query("SYST:ERR?"), '0,"No error"', f"after {after}")

    def test_identification(self):
        # A read that does not end on the line feed, or an answer with a stray CR.
        self.assertTrue(self.inst.query("*IDN?").startswith("ZELTRANIC,Q3071"))

    def test_settings_read_back(self):
        cases = [
            # (command, query, answer, fault it catches)
            ("SENS:SWE:POIN 1000", "SENS:SWE:POIN?", "1000", "CR taken into a number"),
            ("TRIG:SOUR BUS", "TRIG:SOUR?", "BUS", "CR taken into a mnemonic"),
            ("ARM:SOUR1 BUS", "ARM:SOUR1?", "BUS", "numeric suffix mixed up"),
            ("TRIG:TIM1 1e-6", "TRIG:TIM1?", "1E-06", "reals not in shortest NR3"),
            ("SENS1:FUNC \"VOLT3\"", "SENS1:FUNC?", '"VOLT3"', "CR after a closing quote"),
            ("ARM:COUN 3;:TRIG:SOUR HOLD", "ARM:COUN?;:TRIG:SOUR?", "3;HOLD",
             "compound answers not joined on one line"),
        ]
        for command, query, answer, fault in cases:
            with self.subTest(command=command, fault=fault):
                self.inst.write(command)
                self.assertEqual(self.inst.query(query), answer)
                self.assertNoError(command)

    def test_undefined_header_queues_an_error(self):
        for command in ["FOO:BAR 1", "SENS:SWE:POINTSX 5", "*XYZ"]:
            with self.subTest(command=command):
                self.inst.write(command)
                entry = re.match(ERROR_ENTRY, self.inst.query("SYST:ERR?"))
                self.assertIsNotNone(entry, "error entry not <negative code>,\"<text>\"")
                self.assertEqual(int(entry.group(1)), -113)
                self.assertTrue(entry.group(2))
                self.assertNoError("reading the only entry")

    def acquire(self, points, records):
        self.inst.write(f"SENS:SWE:POIN {points};:ARM:COUN {records}")
        self.inst.write("INIT")
        deadline = time.monotonic() + 10
        while int(self.inst.query("STAT:OPER:COND?")) & (64 | 256 | 512):
            self.assertLess(time.monotonic(), deadline, "acquisition never went idle")
            time.sleep(0.01)
        self.assertEqual(self.inst.query("*OPC?"), "1")

    def fetch(self, channel, form, border, big_endian):
        self.inst.write(f"FORM {form};:FORM:BORD {border}")
        if form == "ASC":
            return self.inst.query_ascii_values(f"FETC{channel}?", converter="d")
        return list(self.inst.query_binary_values(f"FETC{channel}?", datatype="h",
                                                  is_big_endian=big_endian))

    def test_acquisition_fetched_in_every_format(self):
        # 2000 readings fit in the client's first chunk; 200000 (a 400 kB block full
        # of LF bytes) need many reads bounded by the block's byte count.
        for points, records in [(1000, 2), (200000, 1)]:
            self.acquire(points, records)
            for channel in (1, 2):
                with self.subTest(points=points, records=records, channel=channel):
                    ascii_values = self.fetch(channel, "ASC", "NORM", True)
                    self.assertEqual(len(ascii_values), points * records)
                    self.assertPlausible(channel, ascii_values)
                    for form, border, big_endian, fault in [
                        ("PACK", "NORM", True, "block header, byte order or trailing LF"),
                        ("PACK", "SWAP", False, "FORM:BORD SWAP ignored"),
                    ]:
                        with self.subTest(form=form, border=border, fault=fault):
                            self.assertEqual(self.fetch(channel, form, border, big_endian),
                                             ascii_values)
                            # Bytes left behind by the block would answer this query.
                            self.assertNoError(f"FETC{channel}? as {form} {border}")

    def test_fetch_without_readings_still_answers(self):
        # After *RST there is nothing to fetch. The answer must still come (an empty
        # block or line), or the client sits out its time-out and the next answer is
        # out of step. This client rejects both empty answers with ValueError, after
        # it has read the whole line.
        for form in ["PACK", "ASC"]:
            with self.subTest(form=form):
                started = time.monotonic()
                try:
                    readings = self.fetch(1, form, "NORM", True)
                    self.assertEqual(readings, [])
                except ValueError:
                    pass
                self.assertLess(time.monotonic() - started, IO_TIMEOUT_MS / 2000)
                self.assertEqual(self.inst.query("SYST:ERR?"), '-230,"Data corrupt or stale"')
                self.assertNoError("the -230 entry")

    def assertPlausible(self, channel, readings):
        # Channel 1 is a damped sine from 0.8 of full scale, channel 2 pulses between
        # +0.55 and -0.35 of full scale: wrong scaling or noise alone fails here.
        top, bottom = max(readings) / FULL_SCALE, min(readings) / FULL_SCALE
        if channel == 1:
            self.assertTrue(0.5 < top < 0.9 and -0.9 < bottom < -0.3, (top, bottom))
        else:
            self.assertTrue(0.45 < top < 0.65 and -0.45 < bottom < -0.25, (top, bottom))


class LineFeedClient(ClientCases, unittest.TestCase):
    write_termination = "\n"


class CarriageReturnLineFeedClient(ClientCases, unittest.TestCase):
    write_termination = "\r\n"


def main():
    if len(sys.argv) != 2:
        print("usage: visa_client_test.py <path of ztq3071-sim>", file=sys.stderr)
        return 2
    signal.signal(signal.SIGALRM, on_global_timeout)
    signal.alarm(GLOBAL_TIMEOUT_S)
    try:
        start_simulator(sys.argv[1])
        program = unittest.main(argv=[sys.argv[0], "-v"], exit=False)
        return 0 if program.result.wasSuccessful() else 1
    finally:
        stop_simulator()


if __name__ == "__main__":
    sys.exit(main())
