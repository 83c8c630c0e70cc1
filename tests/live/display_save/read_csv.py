"""Reads a saved waveforms file with Python's csv module and prints it back in
a plain form: the header fields on the first line, then per row the index as
an int and each channel's raw reading as an int and its volts as a float, all
separated by blanks. Fails (exit 1) on a field that int() or float() refuses."""
import csv
import sys

with open(sys.argv[1], newline="") as f:
    rows = list(csv.reader(f))
print("|".join(rows[0]))
for row in rows[1:]:
    out = [str(int(row[0]))]
    for k in range(1, len(row), 2):
        out.append(str(int(row[k])))
        out.append(repr(float(row[k + 1])))
    print(" ".join(out))
