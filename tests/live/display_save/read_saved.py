"""Reads a saved waveforms file back with standard tools and prints it in a
plain form for the test to compare: a CSV through numpy (the README's way,
comment lines dropped, the column-name row read by genfromtxt) and checked
against pandas reading it with comment="#" (every float exact), an HDF5 file through h5py. Per channel one line "channel N" with its settings as
key=value, then one line per reading: raw, volts, record, time_s. Fails on
anything the readers refuse."""
import sys

import numpy as np

path = sys.argv[1]
if path.endswith(".csv"):
    comments = [l[2:].rstrip("\r\n") for l in open(path) if l.startswith("# ")]
    data = np.genfromtxt((l for l in open(path) if not l.startswith("#")), delimiter=",", names=True)
    names = data.dtype.names
    # The README's other way, pandas, must read the same table.
    import pandas as pd

    frame = pd.read_csv(path, comment="#", float_precision="round_trip")
    assert [c.replace(" ", "_") for c in frame.columns] == list(names), (list(frame.columns), names)
    for c, n in zip(frame.columns, names):
        assert np.array_equal(frame[c].to_numpy(dtype=float), data[n], equal_nan=True), c
    for ch in (1, 2):
        raw = "channel_%d_raw" % ch
        if raw not in names:
            continue
        keys = [c.split(": ", 1) for c in comments if c.startswith("channel %d " % ch)]
        print("channel %d " % ch + " ".join("%s=%s" % (k.split(" ", 2)[2], v) for k, v in keys))
        own = "channel_%d_record" % ch in names
        record = data["channel_%d_record" % ch] if own else data["record"]
        time = data["channel_%d_time_s" % ch] if own else data["time_s"]
        for r, v, k, t in zip(data[raw], data["channel_%d_volts" % ch], record, time):
            print("%d %r %d %r" % (int(r), float(v), int(k), float(t)))
else:
    import h5py

    with h5py.File(path, "r") as f:
        for ch in (1, 2):
            group = "channel%d" % ch
            if group not in f:
                continue
            g = f[group]
            readings = g["readings"][()]
            assert readings.dtype == np.int16, readings.dtype
            print("channel %d " % ch + " ".join("%s=%s" % (k, g.attrs[k]) for k in sorted(g.attrs)))
            records, points = readings.shape
            vpc = g.attrs.get("volts_per_count", float("nan"))
            t0 = g.attrs.get("t0_s", float("nan"))
            dt = g.attrs.get("dt_s", float("nan"))
            for k in range(records):
                for j in range(points):
                    print("%d %r %d %r" % (int(readings[k, j]), float(readings[k, j] * vpc), k, float(t0 + j * dt)))
