#!/usr/bin/python3
# Independent figures for the statistics program on thpp, made once with
# cctbx (Debian python3-cctbx) and committed as thpp_reference.txt:
#   /usr/bin/python3 tests/hklstats/make_thpp_reference.py > tests/hklstats/thpp_reference.txt
# The reflections are read by iotbx's SHELX reader and sin(theta)/lambda
# comes from cctbx's unit cell; the shells are nine of equal counts (edges
# at ranks m, 2m, .. 8m and n of the sorted values, m = n/9 rounded), each
# reflection in the first shell whose edge is not below its value.
import math
from fractions import Fraction
import os
import sys

import numpy

from cctbx import crystal, miller, uctbx
from cctbx.array_family import flex
import iotbx.shelx.hklf

here = os.path.dirname(os.path.abspath(__file__))
hkl = os.path.join(here, "..", "fixtures", "thpp", "thpp.hkl")

params = (6.9196, 14.5749, 9.7248, 90.0, 90.637, 90.0)
esds = (0.0001, 0.0002, 0.0001, 0.0, 0.001, 0.0)
uc = uctbx.unit_cell(params)
dv = uc.d_volume_d_params()  # per Angstrom and per degree
sv = math.sqrt(sum((d * e) ** 2 for d, e in zip(dv, esds)))
print("cell_volume %.6f %.6f" % (uc.volume(), sv))
print("reciprocal %.6f %.6f %.6f %.4f %.4f %.4f" % uc.reciprocal_parameters())

r = iotbx.shelx.hklf.reader(file_name=hkl)
idx = r.indices()
data = r.data()
sig = r.sigmas()
keep = flex.bool([h != (0, 0, 0) for h in idx])
idx, data, sig = idx.select(keep), data.select(keep), sig.select(keep)
# The decimals as written (columns 13-28), for exact ratios: the reader's
# doubles are not always the nearest ones (0.94 reads as 0.9400000000000001).
exact = [(Fraction(l[12:20].strip()), Fraction(l[20:28].strip())) for l in open(hkl) if l[:12].split() != ["0", "0", "0"]]
assert len(exact) == idx.size() and all(abs(float(e[0]) - d) < 1e-9 for e, d in zip(exact, data))
n = idx.size()
# Rounded to single precision, so that equivalent reflections tie exactly
# (cctbx's double-precision metric splits them by 1e-16 at 90 degrees).
stol = [float(numpy.float32(x)) for x in flex.sqrt(uc.d_star_sq(idx)) / 2]
print("count %d" % n)
print("stol_range %.6f %.6f" % (min(stol), max(stol)))
lam = 0.71073
order = sorted(range(n), key=lambda i: stol[i])
m = int(math.floor(n / 9.0 + 0.5))
edges = [stol[order[j * m - 1]] for j in range(1, 9)] + [stol[order[n - 1]]]
rows = [[0, 0, 0, 0, 0, 0, 0.0] for _ in range(9)]
for i in range(n):
    s = stol[i]
    k = next((j for j in range(9) if s <= edges[j]), 8)
    # Exact decimal arithmetic: a ratio on a band limit counts in that band.
    w = exact[i][1] / max(abs(exact[i][0]), Fraction(1, 100))
    band = 1 if w <= Fraction(1, 100) else 2 if w <= Fraction(3, 100) else 3 if w <= Fraction(5, 100) else 4 if w <= Fraction(66, 100) else 5
    rows[k][0] += 1
    rows[k][band] += 1
    rows[k][6] += 1.0 / float(w)
theta = lambda s: math.degrees(math.asin(min(1.0, s * lam)))
lo = min(stol)
for k in range(9):
    hi = edges[k] if k < 8 else max(stol)
    c = rows[k][0]
    print("shell %d %.4f %.4f %d %s %.4f" % (k + 1, theta(lo), theta(hi), c,
          " ".join("%.4f" % (100.0 * rows[k][b] / c) for b in range(1, 6)), rows[k][6] / c))
    lo = edges[k]
print("mean_i %.5f" % (flex.sum(data) / n))
print("low_angle %d" % sum(1 for s in stol if s <= 0.25))
